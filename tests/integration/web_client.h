// Test support: a blocking loopback peer that speaks as a browser does: page fetches over HTTP,
// and the framed protocol inside WebSocket messages.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/integration/wire_client.h"

namespace lumivo::testing_support {

struct HttpReply {
    int status = 0;
    std::string head;  // status line and header fields
    std::string body;
};

// One request (a GET of path unless given whole) on a connection of its own; the reply's body
// is read by its Content-Length.
std::optional<HttpReply> FetchPage(int port, const std::string& path,
                                   std::chrono::milliseconds timeout,
                                   const std::string& request = {});

class WebSocketClient {
  public:
    // Connects and upgrades at /socket; false unless the answer is 101 with the right key.
    bool Open(int port, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Sends one frame as binary messages: one, or two when cut is inside the frame's bytes.
    bool SendFrame(int32_t type, const std::vector<uint8_t>& payload, size_t cut = 0);
    // The next whole frame from the server's messages, or nothing on timeout or a close.
    std::optional<WireFrame> ReadFrame(std::chrono::milliseconds timeout);
    [[nodiscard]] WireClient& Wire() { return m_wire; }

  private:
    bool ReadMore(std::chrono::steady_clock::time_point end);
    WireClient m_wire;
    std::vector<uint8_t> m_vRaw;     // bytes of WebSocket frames not yet split
    std::vector<uint8_t> m_vStream;  // message bytes not yet taken as frames
    bool m_bClosed = false;
};

}  // namespace lumivo::testing_support
