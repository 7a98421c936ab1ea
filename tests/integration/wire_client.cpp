#include "tests/integration/wire_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/ssl.h>

#include <thread>

#include "common/wire_io.h"
#include "tests/support/frame_bytes.h"

namespace lumivo::testing_support {

WireClient::~WireClient() {
    Close();
}

bool WireClient::Connect(int port, std::chrono::milliseconds timeout) {
    Close();
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        m_nFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_nFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            const int one = 1;
            ::setsockopt(m_nFd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            return true;
        }
        Close();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

void WireClient::Close() {
    SSL_free(static_cast<SSL*>(m_pSsl));
    SSL_CTX_free(static_cast<SSL_CTX*>(m_pContext));
    m_pSsl = nullptr;
    m_pContext = nullptr;
    if (m_nFd >= 0) ::close(m_nFd);
    m_nFd = -1;
}

bool WireClient::StartTls() {
    if (m_nFd < 0 || m_pSsl != nullptr) return false;
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    m_pContext = context;
    if (context == nullptr || SSL_CTX_set_min_proto_version(context, TLS1_3_VERSION) != 1) {
        return false;
    }
    SSL* ssl = SSL_new(context);
    m_pSsl = ssl;
    return ssl != nullptr && SSL_set_fd(ssl, m_nFd) == 1 && SSL_connect(ssl) == 1;
}

bool WireClient::SendRaw(const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (m_nFd >= 0 && done < bytes.size()) {
        const ssize_t n =
            m_pSsl != nullptr
                ? SSL_write(static_cast<SSL*>(m_pSsl), bytes.data() + done,
                            static_cast<int>(bytes.size() - done))
                : ::send(m_nFd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return m_nFd >= 0;
}

bool WireClient::SendFrame(int32_t type, const std::vector<uint8_t>& payload) {
    return SendRaw(FrameBytes(type, payload));
}

bool WireClient::ReadExactly(uint8_t* out, size_t count,
                             std::chrono::steady_clock::time_point end) {
    size_t done = 0;
    while (done < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0 || m_nFd < 0) return false;
        auto* ssl = static_cast<SSL*>(m_pSsl);
        pollfd p{m_nFd, POLLIN, 0};
        const bool buffered = ssl != nullptr && SSL_pending(ssl) > 0;
        if (!buffered && ::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        const ssize_t n = ssl != nullptr ? SSL_read(ssl, out + done, static_cast<int>(count - done))
                                         : ::recv(m_nFd, out + done, count - done, 0);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

std::optional<WireFrame> WireClient::ReadFrame(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    uint8_t header[8];
    if (!ReadExactly(header, 8, end)) return std::nullopt;
    WireFrame frame;
    frame.type = GetI32(header);
    const int32_t length = GetI32(header + 4);
    if (length < 0 || length > (64 << 20)) return std::nullopt;
    frame.payload.resize(static_cast<size_t>(length));
    if (!ReadExactly(frame.payload.data(), frame.payload.size(), end)) return std::nullopt;
    return frame;
}

bool WireClient::WaitForClose(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (m_nFd >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{m_nFd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        uint8_t buf[4096];
        const ssize_t n = ::recv(m_nFd, buf, sizeof buf, 0);
        if (n <= 0) return true;
    }
    return true;
}

}  // namespace lumivo::testing_support
