// The framed-message socket of both programs. It sends each message as one frame (8-byte header,
// then the payload) and hands each complete frame it receives to the program's handler.
//
// Beyond the plain framing it keeps the stream sound against any peer: an announced length above
// the bound drops the connection before anything is allocated; bytes the transport does not take
// at once are queued in order, so no frame is ever cut. The reader never blocks the thread: the
// bytes of a frame that arrive in pieces are kept until later notifications complete it, and a
// frame whose first bytes are in must be complete within 3000 ms, watched by a timer of the
// socket's own (OnTimeout, then the connection is closed).
//
// One receive notification dispatches at most one frame; the platform notifies again while
// unread bytes remain, so frames that arrive together are handed on one per notification, in
// order, and a handler never runs inside another of the same socket. Headers with a negative
// length are discarded, a run of them (up to kMaxDiscardedHeadersPerReceive, found by a peek)
// with one read, so that a stream of them costs two socket calls a run, not one a header.
//
// A peer counts as not reading when its queued bytes run over their bound, or when the
// transport has taken none of them for kSendStallMs (seen at the next SendMsg): small frames
// would otherwise take hours to fill the bound, and the connection would hold the session.
//
// Lifetimes: the clock, the timer service and the handler must outlive the socket; the socket
// must outlive every notification of its platform socket (it stops them when destroyed). No call
// destroys the socket. Calls that may close the socket they are made on, through the handler:
// SendMsg (a send queue above its bound or stalled is reported to OnStreamFault, whose handler
// drops the connection) and the notifications (each handler may close it; a timeout closes it
// afterwards when the handler did not). Callers check IsOpen() after them when they go on sending.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/stream_socket.h"
#include "platform/tick_clock.h"
#include "platform/timer_service.h"

namespace lumivo {

class CLumivoSocket;

// What the program does with the socket's events. Every call runs on the program's thread, and
// the handler may close the socket it is called for (and open it again).
class ILumivoSocketHandler {
  public:
    virtual ~ILumivoSocketHandler() = default;
    // One complete frame; payload is null when length is 0 and lives only for the call.
    virtual void OnMessage(CLumivoSocket& socket, int32_t type, int32_t length,
                           const uint8_t* payload) = 0;
    virtual void OnAccept(CLumivoSocket& /*socket*/, int /*error*/) {}
    // The connect that BeginConnect left under way has ended (error 0: connected).
    virtual void OnConnected(CLumivoSocket& /*socket*/, int /*error*/) {}
    // The peer closed the connection, or it failed while a frame was under way.
    virtual void OnClose(CLumivoSocket& socket, int error) = 0;
    // A frame stayed incomplete past the deadline; nothing of it is dispatched. The handler
    // shows what it shows and drops the connection; the socket is closed afterwards if the
    // handler left it open.
    virtual void OnTimeout(CLumivoSocket& /*socket*/) {}
    // The peer announced a frame above the bound, or does not read (the send queue ran over its
    // bound or stalled). The socket is still open; text says why, and the handler is expected
    // to drop the connection.
    virtual void OnStreamFault(CLumivoSocket& socket, const std::string& text) = 0;
};

class CLumivoSocket final : public ISocketEvents {
  public:
    // How long the rest of a frame may take once its first bytes are in.
    static constexpr uint32_t kPayloadDeadlineMs = 3000;
    // Bytes of a frame header: type and length, int32 little-endian each.
    static constexpr size_t kFrameHeaderSize = 8;
    // Queued bytes above which the peer counts as not reading.
    static constexpr size_t kDefaultMaxQueuedBytes = size_t{64} << 20;
    // Time with bytes queued and none of them taken after which the peer counts as not
    // reading.
    static constexpr uint32_t kSendStallMs = 8000;
    // Headers with a negative length discarded at most in one receive notification.
    static constexpr size_t kMaxDiscardedHeadersPerReceive = 512;

    // deadlineTimerId is the id of the socket's frame-deadline timer in timers; every socket of
    // a program needs an id of its own, used by nothing else.
    CLumivoSocket(std::unique_ptr<IStreamSocket> socket, ITickClock& clock, ITimerService& timers,
                  int deadlineTimerId);
    ~CLumivoSocket() override;
    CLumivoSocket(const CLumivoSocket&) = delete;
    CLumivoSocket& operator=(const CLumivoSocket&) = delete;

    void SetHandler(ILumivoSocketHandler* handler) { m_pHandler = handler; }
    // Largest payload length accepted from the peer.
    void SetMaxPayload(int32_t maxPayload) { m_nMaxPayload = maxPayload; }
    void SetMaxQueuedBytes(size_t maxBytes) { m_nMaxQueued = maxBytes; }

    // Whether the socket holds a socket made by OpenSocket or AdoptAccepted, not closed since.
    [[nodiscard]] bool IsOpen() const { return m_bOpen; }
    // Creates the socket at port (0: any free port); false when already open or on failure.
    bool OpenSocket(unsigned port);
    // Starts connecting an open socket. True when connected at once. Otherwise false: with
    // GetLastError() == kSocketWouldBlock the connect is under way (IsConnectPending()) and
    // OnConnected tells its end; any other error means it failed at once.
    bool BeginConnect(const std::string& host, unsigned port);
    [[nodiscard]] bool IsConnectPending() const { return m_bConnectPending; }
    // Takes the next pending connection of listener into this socket, which must not be open;
    // false (and still not open) when there is none or the accept fails.
    bool AdoptAccepted(CLumivoSocket& listener);
    // Starts listening on an open socket with the given backlog.
    bool Listen(int backlog) { return m_pSocket->Listen(backlog); }
    // Sends one frame. A length of -1 sends payload as a zero-terminated text, terminator
    // included. payload may be null when length is 0. Every frame counts towards
    // TakeSentBytes, whether or not there is a connection to send it on. May close the socket
    // (see the top of this file): a queue over its bound, or stalled for kSendStallMs.
    void SendMsg(const void* payload, int32_t type, int32_t length);
    // Releases the socket, any queued bytes and any frame under way; IsOpen() becomes false,
    // the frame deadline stops and no connect is pending. Harmless when nothing is held.
    void CloseSocket();

    // Bytes of every frame sent since the last call (8 + length each, wrapping like the 32-bit
    // count it is), and the count starts again at 0: the server's data rate.
    int32_t TakeSentBytes();
    // The same count, left as it is.
    [[nodiscard]] int32_t SentBytes() const { return static_cast<int32_t>(m_nSentBytes); }

    [[nodiscard]] int GetLastError() const { return m_pSocket->GetLastError(); }
    [[nodiscard]] std::string PeerAddress() const { return m_pSocket->PeerAddress(); }
    // Whether the connection is encrypted on the wire.
    [[nodiscard]] bool IsEncrypted() const { return m_pSocket->IsEncrypted(); }
    // Why the platform socket's connection failed, when it can say more than an error number.
    [[nodiscard]] std::string FailureText() const { return m_pSocket->FailureText(); }
    [[nodiscard]] size_t QueuedBytes() const { return m_nQueued; }
    // Whether bytes of a frame are in and its deadline runs.
    [[nodiscard]] bool IsFrameUnderWay() const { return m_nDeadlineStart != 0; }

    // Notifications from the platform socket.
    void OnAccept(int error) override;
    void OnConnect(int error) override;
    void OnReceive(int error) override;
    void OnSend(int error) override;
    void OnClose(int error) override;

  private:
    // Reads what the transport has towards want bytes into buffer (got of them are in). True
    // when all are in; false when the rest must come with later notifications (the deadline
    // then runs) or when the connection ended with a frame under way (handed to OnClose).
    bool ReadPart(uint8_t* buffer, size_t want, size_t& got);
    // Starts the frame deadline unless it runs already.
    void StartDeadline();
    // Forgets the frame under way and stops its deadline.
    void ResetReader();
    // The deadline timer's procedure.
    void OnDeadline();
    [[nodiscard]] bool DeadlinePassed();
    void ReceiveOneFrame();
    void Dispatch(int32_t type, int32_t length, const uint8_t* payload);
    void HandleTimeout();
    void HandlePeerGone();
    // Reads the next frame header; false when it is not whole yet or was discarded.
    bool ReadHeader();
    // Discards the whole headers with a negative length at the front of the waiting bytes, in
    // one read; false when the bound cut the run (the rest waits for the next notification).
    bool DiscardNegativeHeaders();
    // Hands queued bytes to the transport until it stops taking them.
    void FlushQueue();
    // Reports a peer that does not read (queue over its bound or stalled) to the handler.
    void CheckPeerReads();

    std::unique_ptr<IStreamSocket> m_pSocket;
    ITickClock& m_rClock;
    ITimerService& m_rTimers;
    const int m_nDeadlineTimerId;
    ILumivoSocketHandler* m_pHandler = nullptr;
    int32_t m_nMaxPayload = 0x7fffffff;
    size_t m_nMaxQueued = kDefaultMaxQueuedBytes;
    uint32_t m_nSentBytes = 0;  // unsigned so that it wraps; shown as signed
    bool m_bOpen = false;
    bool m_bConnectPending = false;  // BeginConnect left a connect under way
    bool m_bInReceive = false;       // guards the no-nesting rule

    // The frame being read: its header, then (once the header is whole) its payload.
    uint8_t m_aHeader[kFrameHeaderSize] = {};
    size_t m_nHeaderGot = 0;
    bool m_bHeaderDone = false;
    int32_t m_nType = 0;
    std::vector<uint8_t> m_vPayload;
    size_t m_nPayloadGot = 0;
    uint32_t m_nDeadlineStart = 0;  // tick wait start of the frame deadline, 0 when none

    std::deque<std::vector<uint8_t>> m_qSend;  // frames not yet taken by the transport
    size_t m_nSentOfFront = 0;                 // bytes of the front frame already taken
    size_t m_nQueued = 0;                      // bytes in the queue not yet taken
    uint32_t m_nSendWaitStart = 0;  // tick wait start since the queue took nothing, 0: empty
};

}  // namespace lumivo
