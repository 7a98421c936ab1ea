// The reader of the frames a WebSocket client sends (RFC 6455, section 5), as they arrive in
// pieces. It checks every frame header strictly (client frames masked, no extension bits,
// control frames whole and short, continuations only inside a message) and hands on the
// unmasked bytes of binary messages as one stream, whatever their cut into messages and frames.
// Text messages are refused (close code 1003): the socket carries only binary frames.
//
// Memory stays bounded whatever the peer announces: message bytes are handed on as they come,
// and only a control frame's payload (at most 125 bytes) is kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumivo {

// What the reader hands on. Every call runs inside Feed.
class IWebSocketSink {
  public:
    virtual ~IWebSocketSink() = default;
    // Bytes of a binary message, unmasked, in order.
    virtual void OnMessageBytes(const uint8_t* data, size_t count) = 0;
    // A ping with its payload (a pong with the same payload is the answer).
    virtual void OnPing(const uint8_t* data, size_t count) = 0;
};

class CWebSocketReader {
  public:
    // Close codes (RFC 6455, section 7.4.1).
    static constexpr uint16_t kCloseNormal = 1000;
    static constexpr uint16_t kCloseProtocolError = 1002;
    static constexpr uint16_t kCloseUnsupportedData = 1003;
    static constexpr size_t kMaxControlPayload = 125;

    // Takes bytes; returns how many it used, fewer than count only once it has ended (a close
    // frame received, or a fault found): nothing more is read then.
    size_t Feed(const uint8_t* data, size_t count, IWebSocketSink& sink);
    // Whether the peer's close frame came or a fault was found; CloseCode() is then the code of
    // the close frame to send back.
    [[nodiscard]] bool HasEnded() const { return m_nCloseCode != 0; }
    [[nodiscard]] uint16_t CloseCode() const { return m_nCloseCode; }
    // Whether it ended on a fault of the peer (not on its close frame).
    [[nodiscard]] bool Failed() const { return m_bFailed; }

  private:
    // Header bytes needed in all, from what is in so far.
    [[nodiscard]] size_t HeaderSize() const;
    // Checks a whole header and sets the frame up; false when it is refused.
    bool BeginFrame();
    void EndFrame(IWebSocketSink& sink);
    void Fail(uint16_t code);
    void TakePeerClose();

    uint8_t m_aHeader[14] = {};
    size_t m_nHeaderGot = 0;
    bool m_bInFrame = false;  // the header is whole; payload bytes follow
    uint8_t m_nOpcode = 0;
    uint8_t m_aMask[4] = {};
    uint64_t m_nPayloadLeft = 0;
    uint64_t m_nPayloadDone = 0;  // bytes of the payload unmasked so far (for the mask index)
    bool m_bInMessage = false;    // a binary message without its final frame yet
    std::vector<uint8_t> m_vControl;
    uint16_t m_nCloseCode = 0;
    bool m_bFailed = false;
};

// Appends one unmasked frame of the server with the FIN bit set: opcode (2 binary, 8 close,
// 10 pong) and payload.
void AppendWebSocketFrame(std::vector<uint8_t>& out, uint8_t opcode, const uint8_t* payload,
                          size_t length);
// Appends a close frame with code.
void AppendWebSocketClose(std::vector<uint8_t>& out, uint16_t code);

}  // namespace lumivo
