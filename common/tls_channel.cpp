#include "common/tls_channel.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>

#include "common/debug_check.h"

namespace lumivo {
namespace {

std::string LastErrorText(const char* otherwise) {
    const unsigned long error = ERR_peek_last_error();
    const char* reason = error != 0 ? ERR_reason_error_string(error) : nullptr;
    ERR_clear_error();
    return reason != nullptr ? std::string(reason) : std::string(otherwise);
}

// The settings both sides share: TLS 1.3 only, no session tickets or resumption (every
// connection is a full handshake with the pinned certificate), no renegotiation.
SSL_CTX* NewContext(const SSL_METHOD* method) {
    SSL_CTX* context = SSL_CTX_new(method);
    if (context == nullptr) return nullptr;
    if (SSL_CTX_set_min_proto_version(context, TLS1_3_VERSION) != 1 ||
        SSL_CTX_set_max_proto_version(context, TLS1_3_VERSION) != 1) {
        SSL_CTX_free(context);
        return nullptr;
    }
    SSL_CTX_set_options(context, SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_TICKET);
    SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_OFF);
    SSL_CTX_set_num_tickets(context, 0);
    SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
    return context;
}

bool UseIdentity(SSL_CTX* context, const TlsIdentity& identity) {
    BIO* keyText =
        BIO_new_mem_buf(identity.keyPem.data(), static_cast<int>(identity.keyPem.size()));
    BIO* certificateText = BIO_new_mem_buf(identity.certificatePem.data(),
                                           static_cast<int>(identity.certificatePem.size()));
    EVP_PKEY* key = keyText ? PEM_read_bio_PrivateKey(keyText, nullptr, nullptr, nullptr) : nullptr;
    X509* certificate =
        certificateText ? PEM_read_bio_X509(certificateText, nullptr, nullptr, nullptr) : nullptr;
    const bool used = key != nullptr && certificate != nullptr &&
                      SSL_CTX_use_certificate(context, certificate) == 1 &&
                      SSL_CTX_use_PrivateKey(context, key) == 1 &&
                      SSL_CTX_check_private_key(context) == 1;
    X509_free(certificate);
    EVP_PKEY_free(key);
    BIO_free(certificateText);
    BIO_free(keyText);
    return used;
}

}  // namespace

std::shared_ptr<CTlsContext> CTlsContext::NewServer(const TlsIdentity& identity,
                                                    std::string& error) {
    ERR_clear_error();
    SSL_CTX* context = NewContext(TLS_server_method());
    if (context == nullptr) {
        error = LastErrorText("no TLS context");
        return nullptr;
    }
    if (!UseIdentity(context, identity)) {
        error = LastErrorText("unusable key or certificate");
        SSL_CTX_free(context);
        return nullptr;
    }
    return std::shared_ptr<CTlsContext>(new CTlsContext(context, true));
}

std::shared_ptr<CTlsContext> CTlsContext::NewClient(std::string& error) {
    ERR_clear_error();
    SSL_CTX* context = NewContext(TLS_client_method());
    if (context == nullptr) {
        error = LastErrorText("no TLS context");
        return nullptr;
    }
    return std::shared_ptr<CTlsContext>(new CTlsContext(context, false));
}

CTlsContext::~CTlsContext() {
    SSL_CTX_free(m_pContext);
}

CTlsChannel::CTlsChannel(std::shared_ptr<CTlsContext> context) : m_pContext(std::move(context)) {
    LUMIVO_DCHECK(m_pContext != nullptr);
    ERR_clear_error();
    m_pSsl = SSL_new(m_pContext->Native());
    m_pIn = BIO_new(BIO_s_mem());
    m_pOut = BIO_new(BIO_s_mem());
    if (m_pSsl == nullptr || m_pIn == nullptr || m_pOut == nullptr) {
        BIO_free(m_pIn);
        BIO_free(m_pOut);
        m_pIn = m_pOut = nullptr;
        Fail(LastErrorText("out of memory"));
        return;
    }
    // An empty buffer means "more later", never the end of the stream.
    BIO_set_mem_eof_return(m_pIn, -1);
    BIO_set_mem_eof_return(m_pOut, -1);
    SSL_set_bio(m_pSsl, m_pIn, m_pOut);
    if (m_pContext->IsServer()) {
        SSL_set_accept_state(m_pSsl);
    } else {
        SSL_set_connect_state(m_pSsl);
    }
}

CTlsChannel::~CTlsChannel() {
    SSL_free(m_pSsl);  // frees both buffers
}

size_t CTlsChannel::InputRoom() const {
    if (m_state != State::kHandshake && m_state != State::kOpen) return 0;
    const size_t buffered = BufferedCiphertext();
    return buffered < kMaxBufferedIn ? kMaxBufferedIn - buffered : 0;
}

size_t CTlsChannel::BufferedCiphertext() const {
    return m_pIn != nullptr ? BIO_ctrl_pending(m_pIn) : 0;
}

size_t CTlsChannel::PutCiphertext(const uint8_t* data, size_t size) {
    const size_t taken = std::min(size, InputRoom());
    if (taken == 0) return 0;
    const int written = BIO_write(m_pIn, data, static_cast<int>(taken));
    if (written != static_cast<int>(taken)) {
        Fail("out of memory");
        return 0;
    }
    if (m_state == State::kHandshake) Advance();
    return taken;
}

bool CTlsChannel::HoldsPartialRecord() const {
    if (BufferedCiphertext() > 0) return true;
    return m_pSsl != nullptr && SSL_has_pending(m_pSsl) == 1 && SSL_pending(m_pSsl) == 0;
}

void CTlsChannel::StartHandshake() {
    if (m_state == State::kHandshake) Advance();
}

void CTlsChannel::Advance() {
    ERR_clear_error();
    const int result = SSL_do_handshake(m_pSsl);
    if (result == 1) {
        m_state = State::kOpen;
        TakePeerFingerprint();
    } else {
        Settle(result);
    }
    CollectOutput();
}

bool CTlsChannel::Settle(int result) {
    switch (SSL_get_error(m_pSsl, result)) {
        case SSL_ERROR_WANT_READ:
        case SSL_ERROR_WANT_WRITE:
            return true;
        case SSL_ERROR_ZERO_RETURN:
            m_state = State::kClosed;
            return false;
        default:
            Fail(LastErrorText("protocol error"));
            return false;
    }
}

void CTlsChannel::Fail(const std::string& text) {
    if (m_state == State::kFailed) return;
    m_state = State::kFailed;
    m_sFailure = text;
}

void CTlsChannel::TakePeerFingerprint() {
    X509* certificate = SSL_get0_peer_certificate(m_pSsl);
    if (certificate == nullptr) return;
    unsigned char* der = nullptr;
    const int size = i2d_X509(certificate, &der);
    if (size <= 0) return;
    m_sPeerFingerprint = FingerprintOfDer(der, static_cast<size_t>(size));
    OPENSSL_free(der);
}

void CTlsChannel::CollectOutput() {
    if (m_pOut == nullptr) return;
    const size_t pending = BIO_ctrl_pending(m_pOut);
    if (pending == 0) return;
    if (m_nOutSent > 0 && m_nOutSent == m_vOut.size()) {
        m_vOut.clear();
        m_nOutSent = 0;
    }
    const size_t at = m_vOut.size();
    m_vOut.resize(at + pending);
    const int got = BIO_read(m_pOut, m_vOut.data() + at, static_cast<int>(pending));
    m_vOut.resize(at + static_cast<size_t>(std::max(got, 0)));
}

void CTlsChannel::ConsumeOutput(size_t count) {
    LUMIVO_DCHECK(count <= PendingOutput());
    m_nOutSent += std::min(count, PendingOutput());
    if (m_nOutSent == m_vOut.size()) {
        m_vOut.clear();
        m_nOutSent = 0;
    } else if (m_nOutSent > (size_t{1} << 16) && m_nOutSent * 2 > m_vOut.size()) {
        m_vOut.erase(m_vOut.begin(), m_vOut.begin() + static_cast<std::ptrdiff_t>(m_nOutSent));
        m_nOutSent = 0;
    }
}

int CTlsChannel::ReadPlain(uint8_t* buffer, size_t size) {
    if (m_state == State::kHandshake) Advance();
    if (m_state != State::kOpen || size == 0) return 0;
    ERR_clear_error();
    size_t got = 0;
    const int result = SSL_read_ex(m_pSsl, buffer, size, &got);
    if (result != 1) {
        Settle(result);
        got = 0;
    }
    // Reading also answers what the peer asked (a key update, an alert).
    CollectOutput();
    return static_cast<int>(got);
}

int CTlsChannel::PeekPlain(uint8_t* buffer, size_t size) {
    if (m_state == State::kHandshake) Advance();
    if (m_state != State::kOpen || size == 0) return 0;
    ERR_clear_error();
    size_t got = 0;
    const int result = SSL_peek_ex(m_pSsl, buffer, size, &got);
    if (result != 1) {
        Settle(result);
        got = 0;
    }
    CollectOutput();
    return static_cast<int>(got);
}

bool CTlsChannel::HasPlainPending() const {
    if (m_state != State::kOpen) return false;
    return SSL_has_pending(m_pSsl) == 1 || BufferedCiphertext() > 0;
}

bool CTlsChannel::WritePlain(const uint8_t* data, size_t size) {
    if (m_state != State::kOpen) return false;
    if (size == 0) return true;
    ERR_clear_error();
    size_t written = 0;
    const int result = SSL_write_ex(m_pSsl, data, size, &written);
    if (result != 1 || written != size) {
        Settle(result);
        CollectOutput();
        return m_state == State::kOpen && written == size;
    }
    CollectOutput();
    return true;
}

void CTlsChannel::Shutdown() {
    if (m_state != State::kOpen) return;
    ERR_clear_error();
    SSL_shutdown(m_pSsl);
    CollectOutput();
    ERR_clear_error();
}

}  // namespace lumivo
