#include "tests/integration/client_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "common/wire_io.h"
#include "tests/integration/process.h"
#include "tests/support/frame_bytes.h"

namespace lumivo::testing_support {

ClientTestServer::ClientTestServer() {
    m_nListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(m_nListen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::listen(m_nListen, 5) == 0 &&
        ::getsockname(m_nListen, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
        m_nPort = ntohs(addr.sin_port);
    }
}

ClientTestServer::~ClientTestServer() {
    CloseConnection();
    if (m_nListen >= 0) ::close(m_nListen);
}

bool ClientTestServer::Accept(std::chrono::milliseconds timeout) {
    pollfd p{m_nListen, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeout.count())) != 1) return false;
    m_nConn = ::accept4(m_nListen, nullptr, nullptr, SOCK_CLOEXEC);
    return m_nConn >= 0;
}

void ClientTestServer::CloseConnection() {
    if (m_nConn >= 0) ::close(m_nConn);
    m_nConn = -1;
}

bool ClientTestServer::SendFrame(int32_t type, const std::vector<uint8_t>& payload) {
    return SendRaw(FrameBytes(type, payload));
}

bool ClientTestServer::SendRaw(const std::vector<uint8_t>& frame) {
    // Bounded, so that a client which stops reading fails the test instead of hanging it.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    size_t done = 0;
    while (done < frame.size()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        pollfd p{m_nConn, POLLOUT, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) != 1) return false;
        const ssize_t n =
            ::send(m_nConn, frame.data() + done, frame.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool ClientTestServer::ReadExactly(uint8_t* out, size_t count,
                                   std::chrono::steady_clock::time_point end) {
    size_t got = 0;
    while (got < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{m_nConn, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) != 1) return false;
        const ssize_t n = ::recv(m_nConn, out + got, count - got, 0);
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

std::optional<WireFrame> ClientTestServer::ReadFrame(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    uint8_t header[8];
    if (m_nConn < 0 || !ReadExactly(header, 8, end)) return std::nullopt;
    WireFrame frame;
    frame.type = GetI32(header);
    const int32_t length = GetI32(header + 4);
    if (length < 0 || length > (1 << 20)) return std::nullopt;
    frame.payload.resize(static_cast<size_t>(length));
    if (length > 0 && !ReadExactly(frame.payload.data(), frame.payload.size(), end)) {
        return std::nullopt;
    }
    return frame;
}

std::optional<WireFrame> ClientTestServer::ReadFrameOfType(int32_t type,
                                                           std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        auto frame = ReadFrame(left);
        if (!frame || frame->type == type) return frame;
    }
}

std::vector<uint8_t> EncodePngBytes(const RgbPicture& picture) {
    TempDir dir("client-png");
    const std::string path = dir.Path() + "/picture.png";
    if (!WritePng(path, picture)) return {};
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace lumivo::testing_support
