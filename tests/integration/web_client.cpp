#include "tests/integration/web_client.h"

#include <poll.h>
#include <sys/socket.h>

#include "common/wire_io.h"
#include "tests/support/frame_bytes.h"
#include "tests/support/websocket_bytes.h"

namespace lumivo::testing_support {

namespace {

// Reads from fd onto bytes until the deadline; false on timeout or when the peer closed.
bool ReceiveSome(int fd, std::vector<uint8_t>& bytes, std::chrono::steady_clock::time_point end) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0 || fd < 0) return false;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        uint8_t buffer[65536];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        bytes.insert(bytes.end(), buffer, buffer + n);
        return true;
    }
}

// The value of field name (as the server writes it) in head, or empty.
std::string FieldOf(const std::string& head, const std::string& name) {
    const size_t at = head.find("\r\n" + name + ": ");
    if (at == std::string::npos) return {};
    const size_t start = at + name.size() + 4;
    return head.substr(start, head.find("\r\n", start) - start);
}

}  // namespace

std::optional<HttpReply> FetchPage(int port, const std::string& path,
                                   std::chrono::milliseconds timeout, const std::string& request) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    WireClient client;
    if (!client.Connect(port, timeout)) return std::nullopt;
    const std::string text =
        request.empty() ? "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" : request;
    if (!client.SendRaw(Bytes(text))) return std::nullopt;
    std::vector<uint8_t> bytes;
    for (;;) {
        const std::string received(bytes.begin(), bytes.end());
        const size_t headEnd = received.find("\r\n\r\n");
        if (headEnd != std::string::npos) {
            HttpReply reply;
            reply.head = received.substr(0, headEnd + 2);
            reply.status = std::stoi(received.substr(9, 3));
            const size_t length = std::stoul("0" + FieldOf(reply.head, "Content-Length"));
            if (received.size() >= headEnd + 4 + length) {
                reply.body = received.substr(headEnd + 4, length);
                return reply;
            }
        }
        if (!ReceiveSome(client.Fd(), bytes, end)) return std::nullopt;
    }
}

bool WebSocketClient::Open(int port, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    if (!m_wire.Connect(port, timeout)) return false;
    if (!m_wire.SendRaw(Bytes(UpgradeRequest("127.0.0.1:" + std::to_string(port))))) return false;
    for (;;) {
        const std::string received(m_vRaw.begin(), m_vRaw.end());
        const size_t headEnd = received.find("\r\n\r\n");
        if (headEnd != std::string::npos) {
            const std::string head = received.substr(0, headEnd + 2);
            m_vRaw.erase(m_vRaw.begin(), m_vRaw.begin() + static_cast<long>(headEnd + 4));
            return head.starts_with("HTTP/1.1 101 ") &&
                   FieldOf(head, "Sec-WebSocket-Accept") == kExampleWebSocketAccept;
        }
        if (!ReceiveSome(m_wire.Fd(), m_vRaw, end)) return false;
    }
}

bool WebSocketClient::SendFrame(int32_t type, const std::vector<uint8_t>& payload, size_t cut) {
    const std::vector<uint8_t> frame = FrameBytes(type, payload);
    if (cut == 0 || cut >= frame.size()) return m_wire.SendRaw(ClientFrame(2, frame));
    const std::vector<uint8_t> first(frame.begin(), frame.begin() + static_cast<long>(cut));
    const std::vector<uint8_t> second(frame.begin() + static_cast<long>(cut), frame.end());
    return m_wire.SendRaw(ClientFrame(2, first)) && m_wire.SendRaw(ClientFrame(2, second));
}

bool WebSocketClient::ReadMore(std::chrono::steady_clock::time_point end) {
    if (m_bClosed || !ReceiveSome(m_wire.Fd(), m_vRaw, end)) return false;
    size_t rest = 0;
    const std::vector<ServerFrame> frames = ServerFrames(m_vRaw, &rest);
    m_vRaw.erase(m_vRaw.begin(), m_vRaw.end() - static_cast<long>(rest));
    for (const ServerFrame& frame : frames) {
        if (frame.opcode == 8) m_bClosed = true;
        if (frame.opcode == 2 && !frame.masked) {
            m_vStream.insert(m_vStream.end(), frame.payload.begin(), frame.payload.end());
        }
    }
    return true;
}

std::optional<WireFrame> WebSocketClient::ReadFrame(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (m_vStream.size() >= 8) {
            const int32_t length = GetI32(m_vStream.data() + 4);
            if (length < 0) return std::nullopt;
            if (m_vStream.size() >= 8 + static_cast<size_t>(length)) {
                WireFrame frame;
                frame.type = GetI32(m_vStream.data());
                frame.payload.assign(m_vStream.begin() + 8, m_vStream.begin() + 8 + length);
                m_vStream.erase(m_vStream.begin(), m_vStream.begin() + 8 + length);
                return frame;
            }
        }
        if (!ReadMore(end)) return std::nullopt;
    }
}

}  // namespace lumivo::testing_support
