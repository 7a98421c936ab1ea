#include "common/lumivo_socket.h"

#include <cstring>

#include "common/debug_check.h"
#include "common/messages.h"
#include "common/wire_io.h"

namespace lumivo {

static_assert(CLumivoSocket::kFrameHeaderSize == kMessageHeaderSize);

CLumivoSocket::CLumivoSocket(std::unique_ptr<IStreamSocket> socket, ITickClock& clock,
                             ITimerService& timers, int deadlineTimerId)
    : m_pSocket(std::move(socket)),
      m_rClock(clock),
      m_rTimers(timers),
      m_nDeadlineTimerId(deadlineTimerId) {
    m_pSocket->SetEvents(this);
}

CLumivoSocket::~CLumivoSocket() {
    if (m_nDeadlineStart != 0) m_rTimers.KillTimer(m_nDeadlineTimerId);
    m_pSocket->SetEvents(nullptr);
    m_pSocket->Close();
}

bool CLumivoSocket::OpenSocket(unsigned port) {
    if (m_bOpen) return false;
    m_bOpen = m_pSocket->Create(port);
    return m_bOpen;
}

bool CLumivoSocket::BeginConnect(const std::string& host, unsigned port) {
    if (!m_bOpen) return false;
    if (m_pSocket->Connect(host, port)) return true;
    m_bConnectPending = m_pSocket->GetLastError() == kSocketWouldBlock;
    return false;
}

bool CLumivoSocket::AdoptAccepted(CLumivoSocket& listener) {
    if (m_bOpen) return false;
    ResetReader();
    // Open before the accept, so that a notification for the new connection finds it open.
    m_bOpen = true;
    if (!listener.m_pSocket->Accept(*m_pSocket)) m_bOpen = false;
    return m_bOpen;
}

void CLumivoSocket::CloseSocket() {
    m_pSocket->Close();
    m_bOpen = false;
    m_bConnectPending = false;
    ResetReader();
    m_qSend.clear();
    m_nSentOfFront = 0;
    m_nQueued = 0;
    m_nSendWaitStart = 0;
}

int32_t CLumivoSocket::TakeSentBytes() {
    const int32_t sent = SentBytes();
    m_nSentBytes = 0;
    return sent;
}

void CLumivoSocket::SendMsg(const void* payload, int32_t type, int32_t length) {
    if (length == -1) {
        const size_t text = payload ? std::strlen(static_cast<const char*>(payload)) : 0;
        length = static_cast<int32_t>(text + 1);
    }
    if (length < 0 || (length > 0 && payload == nullptr)) return;
    m_nSentBytes += static_cast<uint32_t>(kMessageHeaderSize) + static_cast<uint32_t>(length);
    if (!m_pSocket->IsValid()) return;

    std::vector<uint8_t> frame(kMessageHeaderSize + static_cast<size_t>(length));
    PutI32(frame.data(), type);
    PutI32(frame.data() + 4, length);
    if (length > 0) std::memcpy(frame.data() + kMessageHeaderSize, payload, length);

    m_nQueued += frame.size();
    m_qSend.push_back(std::move(frame));
    if (m_qSend.size() == 1) {
        m_nSendWaitStart = TickWaitStart(m_rClock.GetTickCount());
        FlushQueue();
    }
    CheckPeerReads();
}

void CLumivoSocket::CheckPeerReads() {
    if (m_pHandler == nullptr || m_qSend.empty()) return;
    if (m_nQueued > m_nMaxQueued) {
        m_pHandler->OnStreamFault(
            *this, FormatText("Send queue full (%i bytes)", static_cast<int>(m_nQueued)));
        return;
    }
    if (TickWaitRunning(m_rClock.GetTickCount(), m_nSendWaitStart, kSendStallMs - 1)) return;
    m_pHandler->OnStreamFault(
        *this, FormatText("Send queue stalled (%i bytes for %u s)", static_cast<int>(m_nQueued),
                          static_cast<unsigned>(kSendStallMs / 1000)));
}

void CLumivoSocket::FlushQueue() {
    while (!m_qSend.empty()) {
        std::vector<uint8_t>& front = m_qSend.front();
        LUMIVO_DCHECK(m_nSentOfFront < front.size());
        const int want = static_cast<int>(front.size() - m_nSentOfFront);
        const int taken = m_pSocket->Send(front.data() + m_nSentOfFront, want);
        if (taken < 0 && m_pSocket->GetLastError() != kSocketWouldBlock) {
            // The connection has failed; its close notification follows. Nothing more can go.
            m_qSend.clear();
            m_nSentOfFront = 0;
            m_nQueued = 0;
            return;
        }
        if (taken <= 0) return;  // the transport is full; OnSend resumes
        LUMIVO_DCHECK(taken <= want && static_cast<size_t>(taken) <= m_nQueued);
        m_nSendWaitStart = TickWaitStart(m_rClock.GetTickCount());
        m_nSentOfFront += static_cast<size_t>(taken);
        m_nQueued -= static_cast<size_t>(taken);
        if (m_nSentOfFront == front.size()) {
            m_qSend.pop_front();
            m_nSentOfFront = 0;
        }
    }
}

void CLumivoSocket::OnSend(int /*error*/) {
    FlushQueue();
}

void CLumivoSocket::OnAccept(int error) {
    if (m_pHandler) m_pHandler->OnAccept(*this, error);
}

void CLumivoSocket::OnConnect(int error) {
    if (!m_bConnectPending) return;
    m_bConnectPending = false;
    if (m_pHandler) m_pHandler->OnConnected(*this, error);
}

void CLumivoSocket::OnClose(int error) {
    if (m_pHandler) m_pHandler->OnClose(*this, error);
}

void CLumivoSocket::StartDeadline() {
    if (m_nDeadlineStart != 0) return;
    m_nDeadlineStart = TickWaitStart(m_rClock.GetTickCount());
    m_rTimers.SetTimer(m_nDeadlineTimerId, kPayloadDeadlineMs, [this] { OnDeadline(); });
}

void CLumivoSocket::ResetReader() {
    if (m_nDeadlineStart != 0) m_rTimers.KillTimer(m_nDeadlineTimerId);
    m_nDeadlineStart = 0;
    m_nHeaderGot = 0;
    m_bHeaderDone = false;
    m_nType = 0;
    m_vPayload = {};
    m_nPayloadGot = 0;
}

bool CLumivoSocket::DeadlinePassed() {
    return m_nDeadlineStart != 0 &&
           !TickWaitRunning(m_rClock.GetTickCount(), m_nDeadlineStart, kPayloadDeadlineMs - 1);
}

void CLumivoSocket::OnDeadline() {
    if (m_nDeadlineStart == 0) return m_rTimers.KillTimer(m_nDeadlineTimerId);
    if (DeadlinePassed()) return HandleTimeout();
    // A timer that fired early waits for the rest of the time.
    const uint32_t elapsed = m_rClock.GetTickCount() - m_nDeadlineStart;
    m_rTimers.SetTimer(m_nDeadlineTimerId, kPayloadDeadlineMs - elapsed, [this] { OnDeadline(); });
}

bool CLumivoSocket::ReadPart(uint8_t* buffer, size_t want, size_t& got) {
    LUMIVO_DCHECK(got < want);
    for (;;) {
        const int n = m_pSocket->Receive(buffer + got, static_cast<int>(want - got));
        if (n > 0) {
            LUMIVO_DCHECK(static_cast<size_t>(n) <= want - got);
            got += static_cast<size_t>(n);
            if (got == want) return true;
            continue;  // the transport may hold more, or tell that the peer is gone
        }
        const bool peerGone = n == 0 || m_pSocket->GetLastError() != kSocketWouldBlock;
        const bool underWay = got > 0 || m_bHeaderDone;
        // Before the first byte of a frame, an end of stream is left to the close notification.
        if (!underWay) return false;
        if (peerGone) {
            HandlePeerGone();
        } else {
            StartDeadline();
        }
        return false;
    }
}

void CLumivoSocket::OnReceive(int /*error*/) {
    LUMIVO_DCHECK(!m_bInReceive);
    m_bInReceive = true;
    ReceiveOneFrame();
    m_bInReceive = false;
}

bool CLumivoSocket::DiscardNegativeHeaders() {
    uint8_t bytes[kMaxDiscardedHeadersPerReceive * kFrameHeaderSize];
    const int peeked = m_pSocket->Peek(bytes, static_cast<int>(sizeof bytes));
    if (peeked < static_cast<int>(kFrameHeaderSize)) return true;  // ReadPart sees what it is
    size_t run = 0;
    while (run + kFrameHeaderSize <= static_cast<size_t>(peeked) && GetI32(bytes + run + 4) < 0) {
        run += kFrameHeaderSize;
    }
    if (run == 0) return true;
    const int got = m_pSocket->Receive(bytes, static_cast<int>(run));
    if (got <= 0) return true;
    // The peeked bytes are there, so all of them come; a part of a header that did not is
    // completed (and discarded) as any header in pieces.
    m_nHeaderGot = static_cast<size_t>(got) % kFrameHeaderSize;
    std::memcpy(m_aHeader, bytes + (static_cast<size_t>(got) - m_nHeaderGot), m_nHeaderGot);
    return run < sizeof bytes;
}

bool CLumivoSocket::ReadHeader() {
    if (m_nHeaderGot == 0 && !DiscardNegativeHeaders()) return false;
    if (!ReadPart(m_aHeader, kFrameHeaderSize, m_nHeaderGot)) return false;
    if (GetI32(m_aHeader + 4) >= 0) return true;
    ResetReader();  // discarded silently; the stream goes on with the next notification
    return false;
}

void CLumivoSocket::ReceiveOneFrame() {
    // Bytes that come in after the deadline count as late, even before its timer has run.
    if (DeadlinePassed()) return HandleTimeout();
    if (!m_bHeaderDone) {
        if (!ReadHeader()) return;
        const int32_t type = GetI32(m_aHeader);
        const int32_t length = GetI32(m_aHeader + 4);
        if (length > m_nMaxPayload) {
            ResetReader();
            if (m_pHandler) {
                m_pHandler->OnStreamFault(*this,
                                          FormatText("Oversized message (%i, %i)", type, length));
            }
            return;
        }
        if (length == 0) {
            ResetReader();
            return Dispatch(type, 0, nullptr);
        }
        m_bHeaderDone = true;
        m_nType = type;
        m_vPayload.resize(static_cast<size_t>(length));
        m_nPayloadGot = 0;
    }
    if (!ReadPart(m_vPayload.data(), m_vPayload.size(), m_nPayloadGot)) return;
    // The frame leaves the reader before it is handed on: the handler may close the socket,
    // open it again and receive on it.
    const int32_t type = m_nType;
    std::vector<uint8_t> payload = std::move(m_vPayload);
    ResetReader();
    Dispatch(type, static_cast<int32_t>(payload.size()), payload.data());
}

void CLumivoSocket::Dispatch(int32_t type, int32_t length, const uint8_t* payload) {
    if (m_pHandler) m_pHandler->OnMessage(*this, type, length, payload);
}

void CLumivoSocket::HandleTimeout() {
    ResetReader();
    if (m_pHandler) m_pHandler->OnTimeout(*this);
    if (m_bOpen) CloseSocket();
}

void CLumivoSocket::HandlePeerGone() {
    ResetReader();
    if (m_pHandler) m_pHandler->OnClose(*this, 0);
}

}  // namespace lumivo
