// The client's session with one server: the connection socket (and the listener instance that
// is never opened), the login, the dispatcher of every message the server sends, the verify
// list with the saved-view upkeep, and the one place where the client shows its texts.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "client/block_decoder.h"
#include "client/client_state.h"
#include "client/known_servers.h"
#include "common/lumivo_socket.h"
#include "common/messages.h"
#include "common/tls_stream_socket.h"

namespace lumivo {

class CLumivoClient;
class CRemoteView;

class CClientSession final : public ILumivoSocketHandler {
  public:
    // Longest text ShowClientMessage shows.
    static constexpr int kMaxMessageText = 8191;
    // TCP ports end here.
    static constexpr int32_t kMaxTcpPort = 65535;
    // Largest payload accepted from the server: a block header with an image of 65535 bytes,
    // or a preview no larger than the raw picture of the larger view (the server may still
    // send one for the previous orientation).
    static constexpr int32_t kMaxPayload =
        std::max(kBlockUpdateHeaderSize + 65535,
                 kScreenPreviewHeaderSize + std::max(kPortraitViewWidth * kPortraitViewHeight,
                                                     kLandscapeViewWidth* kLandscapeViewHeight) *
                                                3);
    // Grid size above which a reply is refused: a 16-bit block index numbers no more.
    static constexpr int32_t kMaxGridBlocks = kMaxBlockCount;
    // Screen sizes above which a reply is refused, so that region arithmetic stays in range.
    static constexpr int32_t kMaxScreenSide = 1 << 20;

    // Ids of the sockets' frame-deadline timers in the client's timer service (the view has 1
    // and 2).
    static constexpr int kConnectionTimerId = 101;
    static constexpr int kListenerTimerId = 100;
    // Id of the deadline for the server's first frame after the connect, and its length: a
    // server answers a login at once, so a peer silent this long is not going to.
    static constexpr int kReplyTimerId = 102;
    static constexpr uint32_t kReplyDeadlineMs = 5000;

    explicit CClientSession(CLumivoClient& client);

    // Sets the network-ready flag; always succeeds.
    bool SetNetworkReady();
    // Opens the connection socket and connects to address:port, unless the network is not
    // ready, a login is in force or the socket is already open. A connect under way is
    // finished by OnConnected; an immediate failure shows its text ("Connection to ADDRESS
    // failed: WHAT IT MEANS (NUMBER).") and leaves the socket closed. A port outside 1 to 65535
    // is refused with a text of its own before anything is opened.
    void ConnectToServer(int32_t port, const std::string& address);
    // Whether the next connects use TLS. A server whose certificate is pinned in the
    // known-servers file is always spoken to with TLS and must present that certificate, with
    // or without this. Without a pin the certificate is shown, the user is asked whether to
    // trust it (an output that cannot ask trusts it) and it is pinned. A refused or changed
    // certificate ends the attempt before anything of the login has been sent.
    void SetEncrypt(bool encrypt) { m_bEncrypt = encrypt; }
    [[nodiscard]] bool Encrypt() const { return m_bEncrypt; }
    // Sends the login: the password digest and the current settings, with a new sequence.
    void SendLogin();
    // Sends one frame, only while the network is ready, logged in and the socket is open.
    void SendToServer(const void* payload, int32_t type, int32_t length);
    // Adds 1 to the settings sequence counter and sends the current region and view size as
    // PTYPE_CLIENTSETTINGS through SendToServer.
    void SendCurrentSettings();
    // Closes both sockets that are open, stops the reply deadline and clears the network-ready
    // and logged-in flags.
    void Disconnect();
    // Formats the text (at most kMaxMessageText characters), ends the registered remote view
    // and forgets it, then shows the text and returns when it has been dismissed.
    void ShowClientMessage(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // The remote view that ShowClientMessage ends; null when none runs.
    void RegisterOpenView(CRemoteView* view) { m_pOpenView = view; }
    [[nodiscard]] CRemoteView* OpenView() const { return m_pOpenView; }
    // Every 1500 ms while logged in: sends the block version table and saves the view when
    // the region has changed since it was last saved.
    void VerifyStep();

    [[nodiscard]] bool IsNetworkReady() const { return m_bNetworkReady; }
    [[nodiscard]] bool IsLoggedIn() const { return m_bLoggedIn; }
    CLumivoSocket& Connection() { return m_connection; }
    CLumivoSocket& Listener() { return m_listener; }

    // Socket events of the connection socket. A close before the server's reply ends the
    // attempt with a text that says so (after the reply: "Disconnected.").
    void OnMessage(CLumivoSocket& socket, int32_t type, int32_t length,
                   const uint8_t* payload) override;
    void OnConnected(CLumivoSocket& socket, int error) override;
    void OnClose(CLumivoSocket& socket, int error) override;
    // A frame from the server stayed incomplete past the deadline: the connection is closed and
    // the view ends with "Disconnected.", logged in or not.
    void OnTimeout(CLumivoSocket& socket) override;
    void OnStreamFault(CLumivoSocket& socket, const std::string& text) override;

  private:
    // Sets the connection up for TLS when it is asked for or the server is pinned; false (with
    // the message shown) when the known-servers file or TLS cannot be used.
    bool PrepareEncryption(int32_t port, const std::string& address);
    // The certificate check of an encrypted connect (see SetEncrypt).
    bool CheckCertificate(const std::string& fingerprint);
    // length is the payload's, for the refusal text.
    void HandleServerReply(const ServerReply& reply, int32_t length);
    // Whether a reply's geometry can be worked with at all.
    [[nodiscard]] static bool IsUsableReply(const ServerReply& reply);
    // Restores the saved view when it belongs to this server and view size (and sends it:
    // true), else clears it.
    bool RestoreOrClearSavedView();
    // Shows the text (never as a format), then closes the connection.
    void DropConnection(const std::string& text);
    // Closes the socket and shows the failed connect's text with the platform's words for error.
    void ReportConnectFailure(int error);
    // The first frame of the connection is nothing a server sends: the peer is named as no
    // server of ours, and the connection closes.
    void DropNotAServer();
    // Sends the login and starts the deadline for the server's first frame.
    void BeginLogin();
    void StartReplyDeadline();
    void StopReplyDeadline();
    // The deadline passed without a frame: the attempt ends with "No reply ...".
    void OnReplyDeadline();

    // A platform socket with TLS laid over it, remembered in m_pTls.
    std::unique_ptr<IStreamSocket> NewTlsSocket();

    CLumivoClient& m_rClient;
    CTlsStreamSocket* m_pTls = nullptr;  // the connection's TLS layer
    CLumivoSocket m_connection;
    CLumivoSocket m_listener;
    bool m_bNetworkReady = false;
    bool m_bLoggedIn = false;
    CRemoteView* m_pOpenView = nullptr;
    CImageDecoder m_decoder;    // the blocks' and previews' decoder, its memory kept
    std::string m_sAddress;     // the address of the connect under way, for its failure text
    int32_t m_nPort = 0;        // and its port
    bool m_bFrameSeen = false;  // a frame has come on this connection
    bool m_bEncrypt = false;
    CKnownServers m_knownServers;
    std::shared_ptr<CTlsContext> m_pTlsContext;  // made at the first encrypted connect
    std::optional<std::string> m_pinned;         // the pin of the connect under way
    std::string m_sRefusal;  // why the connect under way refused the server's certificate
};

}  // namespace lumivo
