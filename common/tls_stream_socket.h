// A stream socket that carries TLS over another stream socket (any implementation: Qt, Winsock,
// fake) and looks to its user like the plain socket it wraps: Receive gives plaintext, Send takes
// plaintext, and the notifications keep the contract of platform/stream_socket.h.
//
// Server side: with SetServerContext, every accepted connection's first bytes decide. A first
// byte that begins a TLS handshake record makes the whole connection TLS; anything else passes
// through unchanged, the bytes read for the decision included.
// Client side: EncryptNextConnect makes the next connection TLS; the connect is told to the user
// (OnConnect) only once the handshake has ended and the caller accepted the server's
// certificate, so nothing the user sends can leave before that check.
//
// A failed encrypted connection is closed at once (after the alert that says why) and told as
// OnClose, or as OnConnect on a client whose connect has not been told yet, with kTlsFailed;
// FailureText then says why. Closing the socket forgets the connection's TLS state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/tls_channel.h"
#include "platform/stream_socket.h"

namespace lumivo {

class CTlsStreamSocket final : public IStreamSocket, public ISocketEvents {
  public:
    // Error numbers of encrypted connections (beside the platform's, which stay below 20000).
    static constexpr int kTlsFailed = 20001;   // the TLS connection failed (FailureText)
    static constexpr int kTlsRefused = 20002;  // the client refused the server's certificate
    // The first byte of a TLS handshake record (content type 22).
    static constexpr uint8_t kHandshakeRecordType = 0x16;
    // Ciphertext waiting for the transport above which Send takes no more plaintext.
    static constexpr size_t kMaxPendingOutput = 256 * 1024;

    // Decides whether the client accepts a server's certificate, by its fingerprint. Runs on the
    // program's thread inside a notification and may run a nested event loop (a question).
    using CertificateCheck = std::function<bool(const std::string& fingerprint)>;

    explicit CTlsStreamSocket(std::unique_ptr<IStreamSocket> inner);
    ~CTlsStreamSocket() override;
    CTlsStreamSocket(const CTlsStreamSocket&) = delete;
    CTlsStreamSocket& operator=(const CTlsStreamSocket&) = delete;

    // Server side: connections accepted into this socket speak TLS when they begin with a
    // handshake record. A null context with a reason: such connections fail with that reason
    // (the server has no usable identity), the others pass through.
    void SetServerContext(std::shared_ptr<CTlsContext> context, std::string unavailable = {});
    // Server side, for a dispatcher that has already read the first bytes of an accepted
    // connection: TLS begins with those bytes.
    void StartServerTls(const uint8_t* received, size_t size);
    // Client side: the next connect speaks TLS, and check decides on the server's certificate.
    void EncryptNextConnect(std::shared_ptr<CTlsContext> context, CertificateCheck check);
    // Whether EncryptNextConnect holds for the next (or the current) connect.
    [[nodiscard]] bool IsEncryptingNextConnect() const { return m_pClientContext != nullptr; }
    // The fingerprint of the certificate the server presented (client side), or empty.
    [[nodiscard]] const std::string& PeerFingerprint() const { return m_sPeerFingerprint; }

    // IStreamSocket.
    void SetEvents(ISocketEvents* events) override { m_pEvents = events; }
    bool Create(unsigned port) override;
    bool Listen(int backlog) override { return m_pInner->Listen(backlog); }
    bool Connect(const std::string& host, unsigned port) override;
    // target must be a CTlsStreamSocket too; the connection goes to its inner socket.
    bool Accept(IStreamSocket& target) override;
    int Receive(void* buffer, int count) override;
    // The bytes the next Receive returns, without taking them; plaintext not yet decrypted says
    // would-block, and the caller's Receive reads on.
    int Peek(void* buffer, int count) override;
    int Send(const void* buffer, int count) override;
    void Close() override;
    [[nodiscard]] bool IsValid() const override { return m_pInner->IsValid(); }
    [[nodiscard]] int GetLastError() const override;
    [[nodiscard]] std::string PeerAddress() const override { return m_pInner->PeerAddress(); }
    [[nodiscard]] bool IsEncrypted() const override { return m_mode == Mode::kTls; }
    [[nodiscard]] std::string FailureText() const override { return m_sFailure; }

    // Notifications of the inner socket.
    void OnAccept(int error) override;
    void OnConnect(int error) override;
    void OnReceive(int error) override;
    void OnSend(int error) override;
    void OnClose(int error) override;

  private:
    enum class Mode {
        kPlain,  // bytes pass through (after any bytes kept from the decision)
        kSniff,  // an accepted connection whose first bytes have not come yet
        kTls,    // the channel carries the connection
        kEnded,  // the encrypted connection failed and was closed
    };
    // Resets everything of the last connection; m_mode becomes mode.
    void Forget(Mode mode);
    void Decide();
    void BeginTls(const uint8_t* received, size_t size);
    // Reads ciphertext from the inner socket into the channel while it has room; true when any
    // came.
    bool PullCiphertext();
    // Hands the channel's output to the inner socket while it takes it.
    void FlushOutput();
    void OnTlsReceive();
    // Once the handshake has ended: the client's certificate check and its connect notice.
    // False when the connection was refused and closed.
    bool FinishHandshake();
    // Tells the user OnReceive while bytes wait for it and each call read some.
    void DeliverReadable();
    [[nodiscard]] bool HasReadable() const;
    // Closes the connection for a TLS failure (text) and tells the user.
    void FailConnection(const std::string& text);
    // Copies up to count of the bytes kept from the decision that have not been received yet.
    [[nodiscard]] int CopyKept(void* buffer, int count) const;
    [[nodiscard]] int ReceiveTls(uint8_t* buffer, int count);
    [[nodiscard]] int Fails(int error);

    std::unique_ptr<IStreamSocket> m_pInner;
    ISocketEvents* m_pEvents = nullptr;
    Mode m_mode = Mode::kPlain;
    std::shared_ptr<CTlsContext> m_pServerContext;
    std::string m_sUnavailable;  // why a server socket without a context cannot speak TLS
    bool m_bServing = false;     // SetServerContext was called
    std::shared_ptr<CTlsContext> m_pClientContext;  // for the next connect
    CertificateCheck m_fnCheck;
    std::unique_ptr<CTlsChannel> m_pChannel;
    bool m_bClient = false;
    bool m_bConnectTold = false;  // client: the user has had OnConnect
    bool m_bHandshakeSeen = false;
    bool m_bInnerEnded = false;     // the inner socket reported the end of the stream
    bool m_bUserWaitsSend = false;  // a Send was refused for a full output
    bool m_bReadSome = false;       // the last Receive gave bytes
    std::vector<uint8_t> m_vKept;   // bytes read for the decision, not yet received
    size_t m_nKeptRead = 0;
    std::string m_sFailure;
    std::string m_sPeerFingerprint;
    int m_nLastError = 0;  // an error of this layer; 0: the inner socket's holds
};

}  // namespace lumivo
