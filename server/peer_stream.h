// The layers of one server connection between the platform socket and the frame reader
// (CLumivoSocket): stream socket -> what the first byte says it speaks -> frames.
//
// A new connection is told apart by its first bytes (ClassifyConnection) before anything else
// is read:
// - the framed protocol passes through unchanged, byte for byte;
// - HTTP gets the browser client's files (AnswerRequest) and, at kSocketPath, the switch to a
//   WebSocket, whose binary messages then carry the framed protocol's bytes both ways: the
//   frame reader above sees one stream of frames whatever their cut into messages, and each
//   send of the frame reader goes out as one binary message;
// - TLS is not offered yet: such a connection is ended. A TLS layer goes in at that point: it
//   takes the inner socket and the bytes read so far, and the kinds are told apart again on
//   what it decrypts.
// The stream is itself an IStreamSocket, so the frame reader above stays as it is and a further
// layer (TLS) can be put in between.
//
// Lifetimes and calls as for any IStreamSocket (platform/stream_socket.h). The events it
// receives from its inner socket it handles, and it tells its own events only what the frame
// reader is to see: receives when stream bytes are there, sends when it can take bytes again,
// and one close (also when the peer ended the WebSocket or broke its rules). A handler of its
// events may Close it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/stream_socket.h"
#include "server/connection_kind.h"
#include "server/http_request.h"
#include "server/web_files.h"
#include "server/websocket_reader.h"

namespace lumivo {

class CPeerStream final : public IStreamSocket, private ISocketEvents, private IWebSocketSink {
  public:
    // What the connection does now.
    enum class Phase {
        kNone,        // no connection (or a listener)
        kFirstBytes,  // accepted; its kind is not known yet
        kFramed,      // the framed protocol, passed through
        kHttp,        // reading HTTP requests, answering with files
        kWebSocket,   // frames in WebSocket messages
        kEnding,      // its last answer is sent; what comes is read and dropped until it closes
    };

    // files must outlive the stream; inner is the platform socket.
    CPeerStream(std::unique_ptr<IStreamSocket> inner, std::span<const WebFile> files);
    ~CPeerStream() override;

    [[nodiscard]] Phase GetPhase() const { return m_phase; }
    // Whether the connection came as HTTP (page fetches and a WebSocket alike).
    [[nodiscard]] bool IsWeb() const {
        return m_phase == Phase::kHttp || m_phase == Phase::kWebSocket ||
               (m_phase == Phase::kEnding && m_bWeb);
    }
    // Whether it only fetches files and has no request under way: it gives way first.
    [[nodiscard]] bool IsIdlePageFetch() const;
    // Bytes of messages this layer holds that the transport has not taken.
    [[nodiscard]] size_t PendingBytes() const { return m_vOut.size() - m_nOutSent; }

    // IStreamSocket.
    void SetEvents(ISocketEvents* events) override { m_pEvents = events; }
    bool Create(unsigned port) override;
    bool Listen(int backlog) override;
    bool Connect(const std::string& host, unsigned port) override;
    // target must be a CPeerStream too; its connection starts at kFirstBytes.
    bool Accept(IStreamSocket& target) override;
    int Receive(void* buffer, int count) override;
    int Send(const void* buffer, int count) override;
    void Close() override;
    [[nodiscard]] bool IsValid() const override { return m_pInner->IsValid(); }
    [[nodiscard]] int GetLastError() const override { return m_nLastError; }
    [[nodiscard]] std::string PeerAddress() const override { return m_pInner->PeerAddress(); }

  private:
    // ISocketEvents of the inner socket.
    void OnAccept(int error) override;
    void OnConnect(int error) override;
    void OnReceive(int error) override;
    void OnSend(int error) override;
    void OnClose(int error) override;
    // IWebSocketSink.
    void OnMessageBytes(const uint8_t* data, size_t count) override;
    void OnPing(const uint8_t* data, size_t count) override;

    void Reset();
    enum class ReadResult { kGot, kNothing, kEnded };
    // Reads one piece of what the inner socket has onto m_vIn; kEnded when the peer has gone or
    // the socket failed (nothing more will come).
    ReadResult ReadInner(size_t most);
    void TakeFirstBytes();
    // Answers the requests that m_vIn holds, one after another, while answers go out at once.
    void ServeHttp();
    void SendAnswer(const std::string& head, std::string_view body);
    // Runs the WebSocket reader over m_vIn.
    void ReadWebSocket();
    // Sends the close frame with code, then drops what comes until the peer closes.
    void EndWebSocket(uint16_t code);
    // Hands m_vOut to the inner socket while it takes bytes; false on a failed connection.
    bool FlushOut();
    // Tells the events receives while stream bytes are there and the reader takes them, then
    // the close of an ended connection; stops when the stream is closed from above.
    void DeliverToReader();
    void ReportClose(int error = 0);
    // Copies up to count unused bytes of bytes (from taken on) into buffer.
    static int CopyOut(std::vector<uint8_t>& bytes, size_t& taken, void* buffer, int count);

    std::unique_ptr<IStreamSocket> m_pInner;
    std::span<const WebFile> m_files;
    ISocketEvents* m_pEvents = nullptr;
    Phase m_phase = Phase::kNone;
    bool m_bWeb = false;         // came as HTTP
    unsigned m_nGeneration = 0;  // counts Close calls, so a handler's Close is noticed
    int m_nLastError = 0;
    bool m_bCloseReported = false;  // its one close was told
    bool m_bPeerEnded = false;      // nothing more comes from the peer
    bool m_bSendWaiting = false;    // a Send from above was refused; OnSend is owed

    std::vector<uint8_t> m_vIn;  // bytes read and not yet used
    size_t m_nInUsed = 0;
    CHttpRequestReader m_request;
    CWebSocketReader m_webSocket;
    std::vector<uint8_t> m_vStream;  // message bytes for the frame reader, not yet taken
    size_t m_nStreamTaken = 0;
    uint64_t m_nDelivered = 0;    // bytes the frame reader has taken, to see its progress
    std::vector<uint8_t> m_vOut;  // bytes for the transport, whole frames or answers
    size_t m_nOutSent = 0;
    std::vector<uint8_t> m_vPong;  // the latest ping's payload, answered once m_vOut is out
    bool m_bPongDue = false;
};

}  // namespace lumivo
