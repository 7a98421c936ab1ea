#include "common/tls_stream_socket.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "common/debug_check.h"

namespace lumivo {
namespace {

// Bytes read from the inner socket at a time.
constexpr size_t kReadChunk = 16 * 1024;

constexpr const char* kCutRecordText = "the connection closed in the middle of a record";

}  // namespace

CTlsStreamSocket::CTlsStreamSocket(std::unique_ptr<IStreamSocket> inner)
    : m_pInner(std::move(inner)) {
    m_pInner->SetEvents(this);
}

CTlsStreamSocket::~CTlsStreamSocket() {
    m_pInner->SetEvents(nullptr);
    m_pInner->Close();
}

void CTlsStreamSocket::SetServerContext(std::shared_ptr<CTlsContext> context,
                                        std::string unavailable) {
    m_pServerContext = std::move(context);
    m_sUnavailable = std::move(unavailable);
    m_bServing = true;
}

void CTlsStreamSocket::EncryptNextConnect(std::shared_ptr<CTlsContext> context,
                                          CertificateCheck check) {
    m_pClientContext = std::move(context);
    m_fnCheck = std::move(check);
}

void CTlsStreamSocket::Forget(Mode mode) {
    m_mode = mode;
    m_pChannel.reset();
    m_bClient = false;
    m_bConnectTold = false;
    m_bHandshakeSeen = false;
    m_bInnerEnded = false;
    m_bUserWaitsSend = false;
    m_bReadSome = false;
    m_vKept.clear();
    m_nKeptRead = 0;
    m_nLastError = 0;
}

bool CTlsStreamSocket::Create(unsigned port) {
    Forget(Mode::kPlain);
    m_sFailure.clear();
    return m_pInner->Create(port);
}

bool CTlsStreamSocket::Connect(const std::string& host, unsigned port) {
    m_nLastError = 0;
    m_sFailure.clear();
    if (!m_pClientContext) return m_pInner->Connect(host, port);
    Forget(Mode::kTls);
    m_bClient = true;
    m_sFailure.clear();
    m_sPeerFingerprint.clear();
    m_pChannel = std::make_unique<CTlsChannel>(m_pClientContext);
    const bool connected = m_pInner->Connect(host, port);
    if (!connected && m_pInner->GetLastError() != kSocketWouldBlock) return false;
    if (connected) OnConnect(0);
    // The connect is told once the handshake has ended.
    m_nLastError = kSocketWouldBlock;
    return false;
}

bool CTlsStreamSocket::Accept(IStreamSocket& target) {
    auto* tls = dynamic_cast<CTlsStreamSocket*>(&target);
    if (tls == nullptr) return false;
    tls->Forget(tls->m_bServing ? Mode::kSniff : Mode::kPlain);
    tls->m_sFailure.clear();
    return m_pInner->Accept(*tls->m_pInner);
}

int CTlsStreamSocket::GetLastError() const {
    return m_nLastError != 0 ? m_nLastError : m_pInner->GetLastError();
}

int CTlsStreamSocket::Fails(int error) {
    m_nLastError = error;
    return -1;
}

int CTlsStreamSocket::CopyKept(void* buffer, int count) const {
    const size_t n = std::min(m_vKept.size() - m_nKeptRead, static_cast<size_t>(count));
    std::memcpy(buffer, m_vKept.data() + m_nKeptRead, n);
    return static_cast<int>(n);
}

int CTlsStreamSocket::Receive(void* buffer, int count) {
    m_nLastError = 0;
    m_bReadSome = false;
    if (count <= 0) return Fails(kSocketWouldBlock);
    if (m_nKeptRead < m_vKept.size()) {
        const int n = CopyKept(buffer, count);
        m_nKeptRead += static_cast<size_t>(n);
        m_bReadSome = true;
        return n;
    }
    switch (m_mode) {
        case Mode::kPlain: {
            const int n = m_pInner->Receive(buffer, count);
            m_bReadSome = n > 0;
            return n;
        }
        case Mode::kSniff:
            return Fails(kSocketWouldBlock);
        case Mode::kEnded:
            return Fails(kTlsFailed);
        case Mode::kTls:
            break;
    }
    return ReceiveTls(static_cast<uint8_t*>(buffer), count);
}

int CTlsStreamSocket::Peek(void* buffer, int count) {
    m_nLastError = 0;
    if (count <= 0) return Fails(kSocketWouldBlock);
    if (m_nKeptRead < m_vKept.size()) return CopyKept(buffer, count);
    switch (m_mode) {
        case Mode::kPlain:
            return m_pInner->Peek(buffer, count);
        case Mode::kSniff:
            return Fails(kSocketWouldBlock);
        case Mode::kEnded:
            return Fails(kTlsFailed);
        case Mode::kTls:
            break;
    }
    const int n = m_pChannel->PeekPlain(static_cast<uint8_t*>(buffer), static_cast<size_t>(count));
    FlushOutput();
    return n > 0 ? n : Fails(kSocketWouldBlock);
}

int CTlsStreamSocket::ReceiveTls(uint8_t* buffer, int count) {
    for (;;) {
        const int n = m_pChannel->ReadPlain(buffer, static_cast<size_t>(count));
        FlushOutput();
        if (n > 0) {
            m_bReadSome = true;
            return n;
        }
        const CTlsChannel::State state = m_pChannel->GetState();
        if (state == CTlsChannel::State::kClosed) return 0;
        if (state == CTlsChannel::State::kFailed) {
            // Said at once: the user may take this for the end and close before it is told.
            m_sFailure = m_pChannel->FailureText();
            return Fails(kTlsFailed);
        }
        if (state == CTlsChannel::State::kHandshake) return Fails(kSocketWouldBlock);
        if (!PullCiphertext()) break;
    }
    // The peer's end of the stream, once every record it sent has been read.
    if (m_bInnerEnded && m_pChannel->HoldsPartialRecord()) {
        m_sFailure = kCutRecordText;
        return Fails(kTlsFailed);
    }
    if (m_bInnerEnded) return 0;
    return Fails(kSocketWouldBlock);
}

bool CTlsStreamSocket::PullCiphertext() {
    bool any = false;
    uint8_t chunk[kReadChunk];
    while (!m_bInnerEnded && m_pChannel && m_pChannel->InputRoom() > 0) {
        const size_t want = std::min(sizeof chunk, m_pChannel->InputRoom());
        const int n = m_pInner->Receive(chunk, static_cast<int>(want));
        if (n < 0 && m_pInner->GetLastError() == kSocketWouldBlock) break;
        if (n <= 0) {
            m_bInnerEnded = true;
            break;
        }
        any = true;
        m_pChannel->PutCiphertext(chunk, static_cast<size_t>(n));
        if (m_pChannel->GetState() == CTlsChannel::State::kFailed) break;
    }
    return any;
}

int CTlsStreamSocket::Send(const void* buffer, int count) {
    m_nLastError = 0;
    if (m_mode == Mode::kPlain) return m_pInner->Send(buffer, count);
    if (m_mode != Mode::kTls) return Fails(m_mode == Mode::kEnded ? kTlsFailed : kSocketWouldBlock);
    if (count <= 0) return 0;
    const bool open = m_pChannel->GetState() == CTlsChannel::State::kOpen;
    if (!open && m_pChannel->GetState() != CTlsChannel::State::kHandshake) {
        return Fails(kTlsFailed);
    }
    if (!open || (m_bClient && !m_bConnectTold) ||
        m_pChannel->PendingOutput() > kMaxPendingOutput) {
        m_bUserWaitsSend = true;
        return Fails(kSocketWouldBlock);
    }
    if (!m_pChannel->WritePlain(static_cast<const uint8_t*>(buffer), static_cast<size_t>(count))) {
        return Fails(kTlsFailed);
    }
    FlushOutput();
    return count;
}

void CTlsStreamSocket::FlushOutput() {
    while (m_pChannel && m_pChannel->PendingOutput() > 0 && m_pInner->IsValid()) {
        const size_t want = std::min(m_pChannel->PendingOutput(), static_cast<size_t>(INT_MAX));
        const int n = m_pInner->Send(m_pChannel->OutputData(), static_cast<int>(want));
        if (n <= 0) return;  // full: OnSend resumes; failed: the close notification follows
        m_pChannel->ConsumeOutput(static_cast<size_t>(n));
    }
}

void CTlsStreamSocket::Close() {
    if (m_mode == Mode::kTls && m_pChannel) {
        // A courtesy close_notify, sent when the transport takes it at once.
        m_pChannel->Shutdown();
        FlushOutput();
    }
    m_pInner->Close();
    Forget(Mode::kPlain);
    m_pClientContext.reset();
    m_fnCheck = nullptr;
}

void CTlsStreamSocket::StartServerTls(const uint8_t* received, size_t size) {
    BeginTls(received, size);
}

void CTlsStreamSocket::BeginTls(const uint8_t* received, size_t size) {
    if (!m_pServerContext) {
        m_mode = Mode::kTls;  // so that the failure is told as one of an encrypted connection
        return FailConnection(m_sUnavailable.empty() ? "encryption is not available here"
                                                     : m_sUnavailable);
    }
    m_mode = Mode::kTls;
    m_pChannel = std::make_unique<CTlsChannel>(m_pServerContext);
    size_t at = 0;
    while (at < size && m_pChannel->GetState() == CTlsChannel::State::kHandshake) {
        const size_t taken = m_pChannel->PutCiphertext(received + at, size - at);
        if (taken == 0) break;
        at += taken;
    }
    OnTlsReceive();
}

void CTlsStreamSocket::Decide() {
    uint8_t first[kReadChunk];
    const int n = m_pInner->Receive(first, sizeof first);
    if (n <= 0) {
        // Nothing yet, or the peer left without a byte: its close notification follows.
        return;
    }
    if (first[0] == kHandshakeRecordType) return BeginTls(first, static_cast<size_t>(n));
    m_mode = Mode::kPlain;
    m_vKept.assign(first, first + n);
    m_nKeptRead = 0;
    DeliverReadable();
}

void CTlsStreamSocket::OnAccept(int error) {
    if (m_pEvents) m_pEvents->OnAccept(error);
}

void CTlsStreamSocket::OnConnect(int error) {
    if (m_mode != Mode::kTls || !m_bClient) {
        if (m_pEvents) m_pEvents->OnConnect(error);
        return;
    }
    if (error != 0) {
        m_bConnectTold = true;
        if (m_pEvents) m_pEvents->OnConnect(error);
        return;
    }
    m_pChannel->StartHandshake();
    FlushOutput();
}

void CTlsStreamSocket::OnReceive(int error) {
    switch (m_mode) {
        case Mode::kSniff:
            return Decide();
        case Mode::kTls:
            PullCiphertext();
            return OnTlsReceive();
        case Mode::kEnded:
            return;
        case Mode::kPlain:
            if (m_nKeptRead < m_vKept.size()) return DeliverReadable();
            if (m_pEvents) m_pEvents->OnReceive(error);
            return;
    }
}

void CTlsStreamSocket::OnTlsReceive() {
    FlushOutput();
    const CTlsChannel::State state = m_pChannel->GetState();
    if (state == CTlsChannel::State::kFailed) return FailConnection(m_pChannel->FailureText());
    if (state == CTlsChannel::State::kHandshake) return;
    if (!m_bHandshakeSeen && !FinishHandshake()) return;
    DeliverReadable();
}

bool CTlsStreamSocket::FinishHandshake() {
    m_bHandshakeSeen = true;
    m_sPeerFingerprint = m_pChannel->PeerFingerprint();
    if (!m_bClient) return true;
    const bool accepted = m_fnCheck && m_fnCheck(m_sPeerFingerprint);
    if (m_mode != Mode::kTls || !m_pChannel) return false;  // closed by the check's caller
    m_bConnectTold = true;
    if (!accepted) {
        m_sFailure = "the server's certificate was refused";
        m_pInner->Close();
        m_mode = Mode::kEnded;
        if (m_pEvents) m_pEvents->OnConnect(kTlsRefused);
        return false;
    }
    if (m_pEvents) m_pEvents->OnConnect(0);
    return m_mode == Mode::kTls;
}

bool CTlsStreamSocket::HasReadable() const {
    if (m_nKeptRead < m_vKept.size()) return true;
    return m_mode == Mode::kTls && m_pChannel && m_pChannel->HasPlainPending();
}

void CTlsStreamSocket::DeliverReadable() {
    while (m_pEvents && m_pInner->IsValid() && HasReadable()) {
        m_bReadSome = false;
        m_pEvents->OnReceive(0);
        if (!m_bReadSome) break;
    }
    if (m_mode == Mode::kTls && m_pChannel &&
        m_pChannel->GetState() == CTlsChannel::State::kFailed) {
        FailConnection(m_pChannel->FailureText());
    }
}

void CTlsStreamSocket::OnSend(int error) {
    if (m_mode != Mode::kTls) {
        if (m_pEvents && m_mode == Mode::kPlain) m_pEvents->OnSend(error);
        return;
    }
    FlushOutput();
    const bool open = m_pChannel->GetState() == CTlsChannel::State::kOpen;
    if (m_bUserWaitsSend && open && m_pChannel->PendingOutput() <= kMaxPendingOutput &&
        (!m_bClient || m_bConnectTold)) {
        m_bUserWaitsSend = false;
        if (m_pEvents) m_pEvents->OnSend(0);
    }
}

void CTlsStreamSocket::OnClose(int error) {
    if (m_mode == Mode::kTls && m_pChannel) {
        // The last records may still be in the transport.
        PullCiphertext();
        m_bInnerEnded = true;
        OnTlsReceive();
        if (m_mode != Mode::kTls) return;  // failed and told, or closed by the user
        if (m_pChannel->GetState() == CTlsChannel::State::kHandshake) {
            return FailConnection("the connection closed during the handshake");
        }
        if (m_pChannel->HoldsPartialRecord()) {
            return FailConnection(kCutRecordText);
        }
    }
    if (m_mode == Mode::kEnded) return;
    if (m_pEvents) m_pEvents->OnClose(error);
}

void CTlsStreamSocket::FailConnection(const std::string& text) {
    if (m_mode == Mode::kEnded) return;
    m_sFailure = text;
    FlushOutput();  // the alert that tells the peer why, when the transport takes it
    m_pInner->Close();
    const bool connectTold = !m_bClient || m_bConnectTold;
    m_mode = Mode::kEnded;
    m_pChannel.reset();
    m_bConnectTold = true;
    if (!m_pEvents) return;
    if (connectTold) {
        m_pEvents->OnClose(kTlsFailed);
    } else {
        m_pEvents->OnConnect(kTlsFailed);
    }
}

}  // namespace lumivo
