#include "common/lumivo_socket.h"

#include <cstring>

#include "common/messages.h"
#include "common/wire_io.h"

namespace lumivo {

CLumivoSocket::CLumivoSocket(std::unique_ptr<IStreamSocket> socket, ITickClock& clock)
    : m_pSocket(std::move(socket)), m_rClock(clock) {
    m_pSocket->SetEvents(this);
}

CLumivoSocket::~CLumivoSocket() {
    m_pSocket->SetEvents(nullptr);
    m_pSocket->Close();
}

bool CLumivoSocket::OpenSocket(unsigned port) {
    if (m_bOpen) return false;
    m_bOpen = m_pSocket->Create(port);
    return m_bOpen;
}

bool CLumivoSocket::ConnectTo(const std::string& host, unsigned port) {
    if (!m_bOpen) return false;
    return m_pSocket->Connect(host, port);
}

void CLumivoSocket::CloseSocket() {
    m_pSocket->Close();
    m_bOpen = false;
    m_qSend.clear();
    m_nSentOfFront = 0;
    m_nQueued = 0;
}

void CLumivoSocket::SendMsg(const void* payload, int32_t type, int32_t length) {
    if (length == -1) {
        const size_t text = payload ? std::strlen(static_cast<const char*>(payload)) : 0;
        length = static_cast<int32_t>(text + 1);
    }
    if (length < 0 || (length > 0 && payload == nullptr)) return;
    if (m_pSendCounter) {
        // Unsigned arithmetic: the count wraps like the 32-bit counter it stands for.
        *m_pSendCounter = static_cast<int32_t>(static_cast<uint32_t>(*m_pSendCounter) +
                                               static_cast<uint32_t>(kMessageHeaderSize) +
                                               static_cast<uint32_t>(length));
    }
    if (!m_pSocket->IsValid()) return;

    std::vector<uint8_t> frame(kMessageHeaderSize + static_cast<size_t>(length));
    PutI32(frame.data(), type);
    PutI32(frame.data() + 4, length);
    if (length > 0) std::memcpy(frame.data() + kMessageHeaderSize, payload, length);

    m_nQueued += frame.size();
    m_qSend.push_back(std::move(frame));
    if (m_qSend.size() == 1) FlushQueue();
    if (m_nQueued > m_nMaxQueued && m_pHandler) {
        m_pHandler->OnStreamFault(
            *this, FormatText("Send queue full (%i bytes)", static_cast<int>(m_nQueued)));
    }
}

void CLumivoSocket::FlushQueue() {
    while (!m_qSend.empty()) {
        std::vector<uint8_t>& front = m_qSend.front();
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

int CLumivoSocket::ReceiveSome(uint8_t* buffer, int count, bool& peerGone) {
    const int got = m_pSocket->Receive(buffer, count);
    if (got > 0) return got;
    if (got == 0 || m_pSocket->GetLastError() != kSocketWouldBlock) peerGone = true;
    return 0;
}

CLumivoSocket::ReadResult CLumivoSocket::ReadExactly(uint8_t* buffer, int count,
                                                     bool emptyIsNothing) {
    bool peerGone = false;
    int got = ReceiveSome(buffer, count, peerGone);
    if (got == 0 && emptyIsNothing) return ReadResult::kNothing;
    if (got == count) return ReadResult::kComplete;

    const uint32_t deadline = m_rClock.GetTickCount() + kPayloadDeadlineMs;
    for (;;) {
        if (peerGone) return ReadResult::kPeerGone;
        const int32_t left = static_cast<int32_t>(deadline - m_rClock.GetTickCount());
        // One millisecond past the deadline, so that a silent peer is seen to have missed it.
        m_pSocket->WaitReadable(left >= 0 ? static_cast<uint32_t>(left) + 1 : 0);
        got += ReceiveSome(buffer + got, count - got, peerGone);
        // The clock is read after the receive: bytes that come in late still count as late.
        if (static_cast<int32_t>(m_rClock.GetTickCount() - deadline) > 0) {
            return ReadResult::kTimedOut;
        }
        if (got == count) return ReadResult::kComplete;
    }
}

void CLumivoSocket::OnReceive(int /*error*/) {
    uint8_t header[kMessageHeaderSize];
    switch (ReadExactly(header, kMessageHeaderSize, true)) {
        case ReadResult::kComplete:
            break;
        case ReadResult::kNothing:
            return;
        case ReadResult::kTimedOut:
            return HandleTimeout();
        case ReadResult::kPeerGone:
            return HandlePeerGone();
    }
    const int32_t type = GetI32(header);
    const int32_t length = GetI32(header + 4);
    if (length < 0) return;  // discarded silently; the stream goes on with the next bytes
    if (length > m_nMaxPayload) {
        if (m_pHandler) {
            m_pHandler->OnStreamFault(*this,
                                      FormatText("Oversized message (%i, %i)", type, length));
        }
        return;
    }
    if (length == 0) return Dispatch(type, 0, nullptr);

    std::vector<uint8_t> payload(static_cast<size_t>(length));
    switch (ReadExactly(payload.data(), length, false)) {
        case ReadResult::kComplete:
            return Dispatch(type, length, payload.data());
        case ReadResult::kNothing:
            return;
        case ReadResult::kTimedOut:
            return HandleTimeout();
        case ReadResult::kPeerGone:
            return HandlePeerGone();
    }
}

void CLumivoSocket::Dispatch(int32_t type, int32_t length, const uint8_t* payload) {
    if (m_pHandler) m_pHandler->OnMessage(*this, type, length, payload);
}

void CLumivoSocket::HandleTimeout() {
    if (m_pHandler) m_pHandler->OnTimeout(*this);
    if (m_bOpen) CloseSocket();
}

void CLumivoSocket::HandlePeerGone() {
    if (m_pHandler) m_pHandler->OnClose(*this, 0);
}

}  // namespace lumivo
