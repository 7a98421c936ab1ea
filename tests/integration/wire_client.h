// Test support: a blocking loopback peer that speaks the framed protocol, for driving a real
// server (or standing in for one) from a test.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumivo::testing_support {

struct WireFrame {
    int32_t type = 0;
    std::vector<uint8_t> payload;
};

class WireClient {
  public:
    WireClient() = default;
    ~WireClient();
    WireClient(const WireClient&) = delete;
    WireClient& operator=(const WireClient&) = delete;

    // Connects to 127.0.0.1:port, retrying until timeout (the server may still be starting).
    bool Connect(int port, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    void Close();
    // Makes the connection a TLS 1.3 one (a blocking handshake; any certificate is taken) that
    // every later call speaks through. False when the handshake fails.
    bool StartTls();
    bool SendRaw(const std::vector<uint8_t>& bytes);
    bool SendFrame(int32_t type, const std::vector<uint8_t>& payload);
    // The next whole frame, or nothing on timeout or when the peer closed.
    std::optional<WireFrame> ReadFrame(std::chrono::milliseconds timeout);
    // True when the peer closes the connection within timeout (bytes still under way are
    // read and discarded).
    bool WaitForClose(std::chrono::milliseconds timeout);
    [[nodiscard]] int Fd() const { return m_nFd; }

  private:
    bool ReadExactly(uint8_t* out, size_t count, std::chrono::steady_clock::time_point end);
    int m_nFd = -1;
    void* m_pContext = nullptr;  // SSL_CTX of a TLS connection
    void* m_pSsl = nullptr;      // its SSL
};

}  // namespace lumivo::testing_support
