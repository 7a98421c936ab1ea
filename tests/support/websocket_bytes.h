// Test support: what a browser sends and receives on a WebSocket: the upgrade request, masked
// client frames, and the server's frames split apart again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lumivo::testing_support {

// The key of RFC 6455's example handshake and the accept key that belongs to it.
inline constexpr const char* kExampleWebSocketKey = "dGhlIHNhbXBsZSBub25jZQ==";
inline constexpr const char* kExampleWebSocketAccept = "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=";

inline std::vector<uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// A browser's upgrade request to path at host.
inline std::string UpgradeRequest(const std::string& host = "10.0.0.1:21920",
                                  const std::string& path = "/socket") {
    return "GET " + path + " HTTP/1.1\r\nHost: " + host +
           "\r\nUpgrade: websocket\r\nConnection: keep-alive, Upgrade\r\n"
           "Sec-WebSocket-Key: " +
           kExampleWebSocketKey + "\r\nSec-WebSocket-Version: 13\r\nOrigin: http://" + host +
           "\r\n\r\n";
}

// One client frame: FIN as given, opcode, masked with mask (unless masked is false).
inline std::vector<uint8_t> ClientFrame(uint8_t opcode, const std::vector<uint8_t>& payload,
                                        bool fin = true, bool masked = true,
                                        uint32_t mask = 0x37fa213d) {
    std::vector<uint8_t> out;
    out.push_back(static_cast<uint8_t>((fin ? 0x80 : 0) | opcode));
    const uint8_t maskBit = masked ? 0x80 : 0;
    const size_t n = payload.size();
    if (n < 126) {
        out.push_back(static_cast<uint8_t>(maskBit | n));
    } else if (n <= 0xffff) {
        out.push_back(static_cast<uint8_t>(maskBit | 126));
        out.push_back(static_cast<uint8_t>(n >> 8));
        out.push_back(static_cast<uint8_t>(n));
    } else {
        out.push_back(static_cast<uint8_t>(maskBit | 127));
        for (int i = 7; i >= 0; --i) out.push_back(static_cast<uint8_t>(uint64_t{n} >> (8 * i)));
    }
    const uint8_t key[4] = {static_cast<uint8_t>(mask >> 24), static_cast<uint8_t>(mask >> 16),
                            static_cast<uint8_t>(mask >> 8), static_cast<uint8_t>(mask)};
    if (masked) out.insert(out.end(), key, key + 4);
    for (size_t i = 0; i < n; ++i) out.push_back(masked ? payload[i] ^ key[i % 4] : payload[i]);
    return out;
}

struct ServerFrame {
    bool fin = false;
    uint8_t opcode = 0;
    bool masked = false;
    std::vector<uint8_t> payload;
};

// The server's frames in bytes (from the first frame on); a cut frame at the end is left out
// and counted in *rest when given.
inline std::vector<ServerFrame> ServerFrames(const std::vector<uint8_t>& bytes,
                                             size_t* rest = nullptr) {
    std::vector<ServerFrame> out;
    size_t at = 0;
    for (;;) {
        if (bytes.size() - at < 2) break;
        ServerFrame frame;
        frame.fin = (bytes[at] & 0x80) != 0;
        frame.opcode = bytes[at] & 0x0f;
        frame.masked = (bytes[at + 1] & 0x80) != 0;
        uint64_t n = bytes[at + 1] & 0x7f;
        size_t header = 2;
        if (n == 126 || n == 127) {
            const size_t width = n == 126 ? 2 : 8;
            if (bytes.size() - at < 2 + width) break;
            n = 0;
            for (size_t i = 0; i < width; ++i) n = (n << 8) | bytes[at + 2 + i];
            header += width;
        }
        if (bytes.size() - at - header < n) break;
        frame.payload.assign(bytes.begin() + static_cast<long>(at + header),
                             bytes.begin() + static_cast<long>(at + header + n));
        at += header + static_cast<size_t>(n);
        out.push_back(std::move(frame));
    }
    if (rest) *rest = bytes.size() - at;
    return out;
}

}  // namespace lumivo::testing_support
