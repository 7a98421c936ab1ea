#include "server/peer_stream.h"

#include <algorithm>
#include <cstring>

#include "common/diagnostics.h"
#include "server/http_answer.h"

namespace lumivo {

namespace {

// Bytes read from the transport at a time once a connection speaks HTTP.
constexpr size_t kReadPiece = 16384;
// Unanswered request bytes a client may send ahead while an answer is still going out.
constexpr size_t kMaxAheadBytes = CHttpRequestReader::kMaxHeadBytes + kReadPiece;
constexpr uint8_t kOpBinary = 2;
constexpr uint8_t kOpPong = 10;

}  // namespace

CPeerStream::CPeerStream(std::unique_ptr<IStreamSocket> inner, std::span<const WebFile> files)
    : m_pInner(std::move(inner)), m_files(files) {
    m_pInner->SetEvents(this);
}

CPeerStream::~CPeerStream() {
    m_pInner->SetEvents(nullptr);
}

bool CPeerStream::IsIdlePageFetch() const {
    if (m_phase == Phase::kEnding) return m_bWeb && PendingBytes() == 0;
    return m_phase == Phase::kHttp && !m_request.IsUnderWay() && PendingBytes() == 0 &&
           m_nInUsed == m_vIn.size();
}

bool CPeerStream::Create(unsigned port) {
    const bool created = m_pInner->Create(port);
    if (!created) m_nLastError = m_pInner->GetLastError();
    return created;
}

bool CPeerStream::Listen(int backlog) {
    const bool listening = m_pInner->Listen(backlog);
    if (!listening) m_nLastError = m_pInner->GetLastError();
    return listening;
}

bool CPeerStream::Connect(const std::string& host, unsigned port) {
    const bool connected = m_pInner->Connect(host, port);
    if (!connected) m_nLastError = m_pInner->GetLastError();
    return connected;
}

bool CPeerStream::Accept(IStreamSocket& target) {
    auto* stream = dynamic_cast<CPeerStream*>(&target);
    if (stream == nullptr) return false;
    stream->Reset();
    // Set before the accept, so that a notification for the new connection finds it ready.
    stream->m_phase = Phase::kFirstBytes;
    if (m_pInner->Accept(*stream->m_pInner)) return true;
    m_nLastError = m_pInner->GetLastError();
    stream->Reset();
    return false;
}

void CPeerStream::Reset() {
    m_phase = Phase::kNone;
    m_bWeb = false;
    m_nLastError = 0;
    m_bCloseReported = false;
    m_bPeerEnded = false;
    m_bSendWaiting = false;
    m_vIn.clear();
    m_nInUsed = 0;
    m_request.Reset();
    m_webSocket = CWebSocketReader();
    m_vStream.clear();
    m_nStreamTaken = 0;
    m_vOut.clear();
    m_nOutSent = 0;
    m_vPong.clear();
    m_bPongDue = false;
}

void CPeerStream::Close() {
    m_pInner->Close();
    Reset();
    ++m_nGeneration;
}

int CPeerStream::CopyOut(std::vector<uint8_t>& bytes, size_t& taken, void* buffer, int count) {
    const size_t n = std::min(bytes.size() - taken, static_cast<size_t>(count));
    std::memcpy(buffer, bytes.data() + taken, n);
    taken += n;
    if (taken == bytes.size()) {
        bytes.clear();
        taken = 0;
    }
    return static_cast<int>(n);
}

int CPeerStream::Receive(void* buffer, int count) {
    if (count <= 0) return 0;
    switch (m_phase) {
        case Phase::kFramed: {
            if (m_nInUsed < m_vIn.size()) return CopyOut(m_vIn, m_nInUsed, buffer, count);
            const int n = m_pInner->Receive(buffer, count);
            if (n < 0) m_nLastError = m_pInner->GetLastError();
            return n;
        }
        case Phase::kWebSocket:
            for (;;) {
                if (!m_vStream.empty()) {
                    const int n = CopyOut(m_vStream, m_nStreamTaken, buffer, count);
                    m_nDelivered += static_cast<uint64_t>(n);
                    return n;
                }
                if (m_phase != Phase::kWebSocket || m_bPeerEnded) return 0;
                if (m_nInUsed < m_vIn.size()) {
                    ReadWebSocket();
                    continue;
                }
                const ReadResult read = ReadInner(kReadPiece);
                if (read == ReadResult::kNothing) {
                    m_nLastError = kSocketWouldBlock;
                    return -1;
                }
                if (read == ReadResult::kEnded) m_bPeerEnded = true;
            }
        case Phase::kEnding:
            if (!m_vStream.empty()) return CopyOut(m_vStream, m_nStreamTaken, buffer, count);
            return 0;
        default:
            // No stream bytes before the kind is known, nor on a connection that fetches files.
            m_nLastError = kSocketWouldBlock;
            return -1;
    }
}

int CPeerStream::Send(const void* buffer, int count) {
    if (m_phase == Phase::kFramed || m_phase == Phase::kNone) {
        const int n = m_pInner->Send(buffer, count);
        if (n < 0) m_nLastError = m_pInner->GetLastError();
        return n;
    }
    // Frames have no place on a connection that does not speak them: dropped.
    if (m_phase != Phase::kWebSocket) return count;
    if (PendingBytes() > 0 && !FlushOut()) {
        m_nLastError = m_pInner->GetLastError();
        return -1;
    }
    if (PendingBytes() > 0) {
        m_nLastError = kSocketWouldBlock;
        m_bSendWaiting = true;
        return -1;
    }
    AppendWebSocketFrame(m_vOut, kOpBinary, static_cast<const uint8_t*>(buffer),
                         static_cast<size_t>(count));
    (void)FlushOut();  // a failed connection tells its close
    return count;
}

CPeerStream::ReadResult CPeerStream::ReadInner(size_t most) {
    if (m_nInUsed == m_vIn.size()) {
        m_vIn.clear();
        m_nInUsed = 0;
    }
    const size_t had = m_vIn.size();
    m_vIn.resize(had + most);
    const int n = m_pInner->Receive(m_vIn.data() + had, static_cast<int>(most));
    m_vIn.resize(had + static_cast<size_t>(std::max(n, 0)));
    if (n > 0) return ReadResult::kGot;
    if (n < 0 && m_pInner->GetLastError() == kSocketWouldBlock) return ReadResult::kNothing;
    m_bPeerEnded = true;
    return ReadResult::kEnded;
}

bool CPeerStream::FlushOut() {
    for (;;) {
        while (m_nOutSent < m_vOut.size()) {
            const int want =
                static_cast<int>(std::min<size_t>(m_vOut.size() - m_nOutSent, 1 << 30));
            const int n = m_pInner->Send(m_vOut.data() + m_nOutSent, want);
            if (n < 0 && m_pInner->GetLastError() != kSocketWouldBlock) {
                m_vOut.clear();
                m_nOutSent = 0;
                return false;
            }
            if (n <= 0) return true;  // the transport is full; OnSend resumes
            m_nOutSent += static_cast<size_t>(n);
        }
        m_vOut.clear();
        m_nOutSent = 0;
        if (!m_bPongDue) return true;
        m_bPongDue = false;
        AppendWebSocketFrame(m_vOut, kOpPong, m_vPong.data(), m_vPong.size());
    }
}

void CPeerStream::ReportClose(int error) {
    if (m_bCloseReported) return;
    m_bCloseReported = true;
    if (m_pEvents) m_pEvents->OnClose(error);
}

void CPeerStream::OnAccept(int error) {
    if (m_pEvents) m_pEvents->OnAccept(error);
}

void CPeerStream::OnConnect(int error) {
    if (m_pEvents) m_pEvents->OnConnect(error);
}

void CPeerStream::OnReceive(int error) {
    switch (m_phase) {
        case Phase::kFirstBytes:
            return TakeFirstBytes();
        case Phase::kFramed:
            if (m_pEvents) m_pEvents->OnReceive(error);
            return;
        case Phase::kHttp:
            return ServeHttp();
        case Phase::kWebSocket:
            return DeliverToReader();
        case Phase::kEnding:
            for (;;) {
                m_vIn.clear();
                m_nInUsed = 0;
                const ReadResult read = ReadInner(kReadPiece);
                if (read == ReadResult::kNothing) return;
                if (read == ReadResult::kEnded) return ReportClose();
            }
        case Phase::kNone:
            return;
    }
}

void CPeerStream::TakeFirstBytes() {
    // No more than the kind needs: a framed connection then reads on from the transport as it
    // always has, and gets these bytes first.
    const ReadResult read = ReadInner(kMaxClassifyBytes - m_vIn.size());
    if (read == ReadResult::kNothing) return;
    if (read == ReadResult::kEnded) return ReportClose();
    switch (ClassifyConnection(m_vIn.data(), m_vIn.size())) {
        case ConnectionKind::kUndecided:
            return;
        case ConnectionKind::kFramed:
            m_phase = Phase::kFramed;
            if (m_pEvents) m_pEvents->OnReceive(0);
            return;
        case ConnectionKind::kHttp:
            m_phase = Phase::kHttp;
            m_bWeb = true;
            return ServeHttp();
        case ConnectionKind::kTls:
            ReportDiagnostic("connection", "%s offers TLS, which is not served",
                             PeerAddress().c_str());
            m_phase = Phase::kEnding;
            return ReportClose();
    }
}

void CPeerStream::SendAnswer(const std::string& head, std::string_view body) {
    m_vOut.insert(m_vOut.end(), head.begin(), head.end());
    m_vOut.insert(m_vOut.end(), body.begin(), body.end());
    if (!FlushOut()) m_bPeerEnded = true;
}

void CPeerStream::ServeHttp() {
    const unsigned generation = m_nGeneration;
    // What the client sent is read first, so that the transport does not notify again for it.
    for (;;) {
        if (m_vIn.size() - m_nInUsed >= kMaxAheadBytes) {
            ReportDiagnostic("web", "%s sends requests without reading the answers",
                             PeerAddress().c_str());
            m_phase = Phase::kEnding;
            return ReportClose();
        }
        const ReadResult read = ReadInner(kReadPiece);
        if (read != ReadResult::kGot) break;
    }
    while (m_phase == Phase::kHttp && PendingBytes() == 0 && m_nInUsed < m_vIn.size()) {
        m_nInUsed += m_request.Feed(m_vIn.data() + m_nInUsed, m_vIn.size() - m_nInUsed);
        if (m_request.GetState() == CHttpRequestReader::State::kIncomplete) break;
        if (m_request.GetState() == CHttpRequestReader::State::kFailed) {
            const HttpAnswer answer = AnswerFailure(m_request.FailureStatus());
            SendAnswer(answer.head, answer.body);
            m_phase = Phase::kEnding;
            break;
        }
        const HttpAnswer answer = AnswerRequest(m_request.Request(), m_files);
        m_request.Reset();
        SendAnswer(answer.head, answer.body);
        if (answer.upgrade) {
            m_phase = Phase::kWebSocket;
            DeliverToReader();
            return;
        }
        if (answer.close) m_phase = Phase::kEnding;
    }
    if (generation == m_nGeneration && m_bPeerEnded) ReportClose();
}

void CPeerStream::ReadWebSocket() {
    m_nInUsed += m_webSocket.Feed(m_vIn.data() + m_nInUsed, m_vIn.size() - m_nInUsed, *this);
    if (m_webSocket.HasEnded()) EndWebSocket(m_webSocket.CloseCode());
}

void CPeerStream::EndWebSocket(uint16_t code) {
    if (m_webSocket.Failed()) {
        ReportDiagnostic("web", "%s broke the WebSocket rules (close code %u)",
                         PeerAddress().c_str(), static_cast<unsigned>(code));
    }
    // The close frame goes after what is on its way, never inside a message.
    m_bPongDue = false;
    AppendWebSocketClose(m_vOut, code);
    (void)FlushOut();
    m_phase = Phase::kEnding;
    m_vIn.clear();
    m_nInUsed = 0;
}

void CPeerStream::OnMessageBytes(const uint8_t* data, size_t count) {
    m_vStream.insert(m_vStream.end(), data, data + count);
}

void CPeerStream::OnPing(const uint8_t* data, size_t count) {
    m_vPong.assign(data, data + count);
    m_bPongDue = true;
    if (PendingBytes() == 0) (void)FlushOut();
}

void CPeerStream::DeliverToReader() {
    const unsigned generation = m_nGeneration;
    for (;;) {
        const uint64_t before = m_nDelivered;
        if (m_pEvents) m_pEvents->OnReceive(0);
        if (generation != m_nGeneration) return;  // closed from above
        if (m_nDelivered == before) break;
    }
    const bool ended = m_phase == Phase::kEnding || m_bPeerEnded;
    if (ended && m_vStream.empty()) ReportClose();
}

void CPeerStream::OnSend(int error) {
    if (m_phase == Phase::kFramed || m_phase == Phase::kNone) {
        if (m_pEvents) m_pEvents->OnSend(error);
        return;
    }
    if (!FlushOut()) return;  // its close notification follows
    if (PendingBytes() > 0) return;
    if (m_phase == Phase::kHttp) return ServeHttp();
    if (m_bSendWaiting) {
        m_bSendWaiting = false;
        if (m_pEvents) m_pEvents->OnSend(0);
    }
}

void CPeerStream::OnClose(int error) {
    if (m_phase == Phase::kWebSocket) {
        // Message bytes that came before the close still reach the frame reader.
        m_bPeerEnded = true;
        DeliverToReader();
        return;
    }
    ReportClose(error);
}

}  // namespace lumivo
