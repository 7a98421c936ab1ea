// The framed-message socket of both programs. It sends each message as one frame (8-byte header,
// then the payload) and, on each receive notification, reads one whole frame and hands it to the
// program's handler.
//
// Beyond the plain framing it keeps the stream sound against any peer: an announced length above
// the bound drops the connection before anything is allocated; bytes the transport does not take
// at once are queued in order, so no frame is ever cut; a frame whose bytes are under way is
// completed within 3000 ms by waiting on the socket rather than spinning.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/stream_socket.h"
#include "platform/tick_clock.h"

namespace lumivo {

class CLumivoSocket;

// What the program does with the socket's events. Every call runs on the program's thread.
class ILumivoSocketHandler {
  public:
    virtual ~ILumivoSocketHandler() = default;
    // One complete frame; payload is null when length is 0 and lives only for the call.
    virtual void OnMessage(CLumivoSocket& socket, int32_t type, int32_t length,
                           const uint8_t* payload) = 0;
    virtual void OnAccept(CLumivoSocket& /*socket*/, int /*error*/) {}
    // Called after m_bConnectPending was cleared by the connect notification.
    virtual void OnConnected(CLumivoSocket& /*socket*/, int /*error*/) {}
    // The peer closed the connection, or it failed while a frame was under way.
    virtual void OnClose(CLumivoSocket& socket, int error) = 0;
    // A frame stayed incomplete past the deadline. The handler shows what it shows and drops
    // the connection; the socket is closed afterwards if the handler left it open.
    virtual void OnTimeout(CLumivoSocket& /*socket*/) {}
    // The peer announced a frame above the bound, or the send queue ran over its bound. The
    // socket is still open; text says why, and the handler is expected to drop the connection.
    virtual void OnStreamFault(CLumivoSocket& socket, const std::string& text) = 0;
};

class CLumivoSocket final : public ISocketEvents {
  public:
    // How long the rest of a frame may take once its first bytes are in.
    static constexpr uint32_t kPayloadDeadlineMs = 3000;
    // Queued bytes above which the peer counts as not reading.
    static constexpr size_t kDefaultMaxQueuedBytes = size_t{64} << 20;

    CLumivoSocket(std::unique_ptr<IStreamSocket> socket, ITickClock& clock);
    ~CLumivoSocket() override;
    CLumivoSocket(const CLumivoSocket&) = delete;
    CLumivoSocket& operator=(const CLumivoSocket&) = delete;

    void SetHandler(ILumivoSocketHandler* handler) { m_pHandler = handler; }
    // Largest payload length accepted from the peer.
    void SetMaxPayload(int32_t maxPayload) { m_nMaxPayload = maxPayload; }
    void SetMaxQueuedBytes(size_t maxBytes) { m_nMaxQueued = maxBytes; }
    // Counter that every SendMsg adds the frame's size to (the server's data-rate count).
    void SetSendCounter(int32_t* counter) { m_pSendCounter = counter; }

    [[nodiscard]] bool IsOpen() const { return m_bOpen; }
    void SetOpen(bool open) { m_bOpen = open; }
    // Creates the socket at port (0: any free port); false when already open or on failure.
    bool OpenSocket(unsigned port);
    // Starts a connect; false with GetLastError() == kSocketWouldBlock while it is under way.
    bool ConnectTo(const std::string& host, unsigned port);
    // Sends one frame. A length of -1 sends payload as a zero-terminated text, terminator
    // included. payload may be null when length is 0.
    void SendMsg(const void* payload, int32_t type, int32_t length);
    // Releases the socket and any queued bytes; m_bOpen becomes false.
    void CloseSocket();

    bool Listen(int backlog) { return m_pSocket->Listen(backlog); }
    bool Accept(CLumivoSocket& target) { return m_pSocket->Accept(*target.m_pSocket); }
    [[nodiscard]] int GetLastError() const { return m_pSocket->GetLastError(); }
    [[nodiscard]] std::string PeerAddress() const { return m_pSocket->PeerAddress(); }
    [[nodiscard]] size_t QueuedBytes() const { return m_nQueued; }

    bool m_bConnectPending = false;

    // Notifications from the platform socket.
    void OnAccept(int error) override;
    void OnConnect(int error) override;
    void OnReceive(int error) override;
    void OnSend(int error) override;
    void OnClose(int error) override;

  private:
    enum class ReadResult { kComplete, kNothing, kTimedOut, kPeerGone };
    // Reads exactly count bytes into buffer, awaiting missing ones until the deadline. With
    // emptyIsNothing, a first receive that yields no byte reports kNothing.
    ReadResult ReadExactly(uint8_t* buffer, int count, bool emptyIsNothing);
    // One receive call: bytes read, 0 when none; marks the peer gone on end of stream or error.
    int ReceiveSome(uint8_t* buffer, int count, bool& peerGone);
    void Dispatch(int32_t type, int32_t length, const uint8_t* payload);
    void HandleTimeout();
    void HandlePeerGone();
    // Hands queued bytes to the transport until it stops taking them.
    void FlushQueue();

    std::unique_ptr<IStreamSocket> m_pSocket;
    ITickClock& m_rClock;
    ILumivoSocketHandler* m_pHandler = nullptr;
    int32_t* m_pSendCounter = nullptr;
    int32_t m_nMaxPayload = 0x7fffffff;
    size_t m_nMaxQueued = kDefaultMaxQueuedBytes;
    bool m_bOpen = false;

    std::deque<std::vector<uint8_t>> m_qSend;  // frames not yet taken by the transport
    size_t m_nSentOfFront = 0;                 // bytes of the front frame already taken
    size_t m_nQueued = 0;                      // bytes in the queue not yet taken
};

}  // namespace lumivo
