// Test support: a one-connection loopback server that speaks the framed protocol, standing in
// for LumivoServer so that a test can script exactly what the real client receives.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/integration/png_fixture.h"
#include "tests/integration/wire_client.h"

namespace lumivo::testing_support {

class ClientTestServer {
  public:
    ClientTestServer();  // listens on 127.0.0.1 at a free port
    ~ClientTestServer();
    ClientTestServer(const ClientTestServer&) = delete;
    ClientTestServer& operator=(const ClientTestServer&) = delete;

    [[nodiscard]] int Port() const { return m_nPort; }
    // Waits for the client to connect.
    bool Accept(std::chrono::milliseconds timeout);
    bool SendFrame(int32_t type, const std::vector<uint8_t>& payload);
    // Sends bytes as they stand (a piece of a frame, say).
    bool SendRaw(const std::vector<uint8_t>& bytes);
    // The next whole frame; nothing on timeout or close.
    std::optional<WireFrame> ReadFrame(std::chrono::milliseconds timeout);
    // The next frame of type, skipping others (verify lists arrive every 1500 ms).
    std::optional<WireFrame> ReadFrameOfType(int32_t type, std::chrono::milliseconds timeout);
    // Closes the connection (the listener stays).
    void CloseConnection();

  private:
    bool ReadExactly(uint8_t* out, size_t count, std::chrono::steady_clock::time_point end);
    int m_nListen = -1;
    int m_nConn = -1;
    int m_nPort = 0;
};

// The PNG stream of picture (top-down rows, samples as given).
std::vector<uint8_t> EncodePngBytes(const RgbPicture& picture);

}  // namespace lumivo::testing_support
