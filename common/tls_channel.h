// One TLS 1.3 connection as a pure byte transformer: ciphertext from the peer goes in, plaintext
// comes out, plaintext to send goes in, ciphertext for the peer comes out. It never touches a
// socket (OpenSSL works on two memory buffers), so any stream socket can carry it, it never
// blocks, and it runs on the program's one thread.
//
// Only TLS 1.3 is spoken: an older version, a second handshake, a record above the protocol's
// size, a malformed message or a client certificate offered unasked each fail the channel with a
// text. The server never asks for a client certificate (the login is the client's proof).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/tls_identity.h"

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;
typedef struct bio_st BIO;

namespace lumivo {

// The settings every channel of one side shares (the server's key and certificate, or a
// client's). Made once and shared by the channels made from it.
class CTlsContext {
  public:
    // A server side that presents identity; null with error set when identity is unusable.
    static std::shared_ptr<CTlsContext> NewServer(const TlsIdentity& identity, std::string& error);
    // A client side. It accepts any certificate in the handshake: the caller checks the
    // fingerprint the channel reports against the one it pinned before sending anything.
    static std::shared_ptr<CTlsContext> NewClient(std::string& error);
    ~CTlsContext();
    CTlsContext(const CTlsContext&) = delete;
    CTlsContext& operator=(const CTlsContext&) = delete;

    [[nodiscard]] bool IsServer() const { return m_bServer; }
    [[nodiscard]] SSL_CTX* Native() const { return m_pContext; }

  private:
    CTlsContext(SSL_CTX* context, bool server) : m_pContext(context), m_bServer(server) {}
    SSL_CTX* m_pContext;
    bool m_bServer;
};

class CTlsChannel {
  public:
    enum class State {
        kHandshake,  // the handshake is under way
        kOpen,       // application data flows
        kClosed,     // the peer ended the connection in order (close_notify)
        kFailed,     // the connection failed; FailureText says why
    };
    // Ciphertext the channel keeps from the peer before it stops taking more: a few records.
    static constexpr size_t kMaxBufferedIn = 64 * 1024;

    explicit CTlsChannel(std::shared_ptr<CTlsContext> context);
    ~CTlsChannel();
    CTlsChannel(const CTlsChannel&) = delete;
    CTlsChannel& operator=(const CTlsChannel&) = delete;

    [[nodiscard]] State GetState() const { return m_state; }
    // Why the channel failed, in a few lower-case words ("unsupported protocol").
    [[nodiscard]] const std::string& FailureText() const { return m_sFailure; }
    // SHA-256 fingerprint of the certificate the peer presented (see tls_identity.h); empty
    // until the handshake has ended or when the peer presented none.
    [[nodiscard]] const std::string& PeerFingerprint() const { return m_sPeerFingerprint; }

    // How many more ciphertext bytes PutCiphertext takes now.
    [[nodiscard]] size_t InputRoom() const;
    // Takes ciphertext from the peer (at most InputRoom() bytes are taken) and processes what
    // it completes: the handshake advances, application data waits for ReadPlain.
    size_t PutCiphertext(const uint8_t* data, size_t size);
    // Ciphertext from the peer that waits for processing (part of a record, usually).
    [[nodiscard]] size_t BufferedCiphertext() const;
    // Whether bytes of a record that has not come whole are held (once the plaintext before
    // them has been read): the end of the stream there cuts a record.
    [[nodiscard]] bool HoldsPartialRecord() const;
    // Starts the handshake on the client side (its first flight waits in the output).
    void StartHandshake();

    // Reads up to size bytes of the peer's plaintext: the number read, 0 when none is there.
    int ReadPlain(uint8_t* buffer, size_t size);
    // Copies up to size bytes of the peer's plaintext without taking them (the next ReadPlain
    // returns them): the number copied, 0 when none is there.
    int PeekPlain(uint8_t* buffer, size_t size);
    // Whether plaintext or whole records wait to be read.
    [[nodiscard]] bool HasPlainPending() const;
    // Encrypts size bytes when the channel is open: all of them are taken (true), or none when
    // it is not open (false).
    bool WritePlain(const uint8_t* data, size_t size);
    // Ends the connection in order (close_notify goes to the output).
    void Shutdown();

    // Ciphertext waiting for the peer.
    [[nodiscard]] size_t PendingOutput() const { return m_vOut.size() - m_nOutSent; }
    [[nodiscard]] const uint8_t* OutputData() const { return m_vOut.data() + m_nOutSent; }
    // Marks count bytes of the output as handed to the transport.
    void ConsumeOutput(size_t count);

  private:
    // Runs the handshake or the reads the buffered ciphertext allows; moves output along.
    void Advance();
    void CollectOutput();
    // Turns an OpenSSL result into the channel's state; false when it failed or closed.
    bool Settle(int result);
    void Fail(const std::string& text);
    void TakePeerFingerprint();

    std::shared_ptr<CTlsContext> m_pContext;
    SSL* m_pSsl = nullptr;
    BIO* m_pIn = nullptr;   // ciphertext from the peer (owned by m_pSsl)
    BIO* m_pOut = nullptr;  // ciphertext for the peer (owned by m_pSsl)
    State m_state = State::kHandshake;
    std::string m_sFailure;
    std::string m_sPeerFingerprint;
    std::vector<uint8_t> m_vOut;
    size_t m_nOutSent = 0;
};

}  // namespace lumivo
