#include "client/client_session.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "client/block_drawing.h"
#include "client/lumivo_client.h"
#include "common/md5.h"
#include "platform/stream_socket.h"

namespace lumivo {

CClientSession::CClientSession(CLumivoClient& client)
    : m_rClient(client),
      m_connection(NewTlsSocket(), client.Platform().clock, client.Platform().timers,
                   kConnectionTimerId),
      m_listener(client.Platform().sockets.NewSocket(), client.Platform().clock,
                 client.Platform().timers, kListenerTimerId),
      m_knownServers(client.ConfigDirectory()) {
    m_connection.SetHandler(this);
    m_connection.SetMaxPayload(kMaxPayload);
}

std::unique_ptr<IStreamSocket> CClientSession::NewTlsSocket() {
    auto socket = std::make_unique<CTlsStreamSocket>(m_rClient.Platform().sockets.NewSocket());
    m_pTls = socket.get();
    return socket;
}

bool CClientSession::SetNetworkReady() {
    m_bNetworkReady = true;
    return true;
}

void CClientSession::ConnectToServer(int32_t port, const std::string& address) {
    if (!m_bNetworkReady || m_bLoggedIn || m_connection.IsOpen()) return;
    // The platform would refuse such a port with "invalid argument", which says nothing of
    // what to change.
    if (port < 1 || port > kMaxTcpPort) {
        ShowClientMessage("Connection to %s failed: port %i is not a valid port (1 to %i).",
                          address.c_str(), port, kMaxTcpPort);
        return;
    }
    if (!m_connection.OpenSocket(0)) {
        ShowClientMessage("Could not create socket on port %i.", port);
        return;
    }
    m_sAddress = address;
    m_nPort = port;
    m_bFrameSeen = false;
    if (!PrepareEncryption(port, address)) {
        m_connection.CloseSocket();
        return;
    }
    if (m_connection.BeginConnect(address, static_cast<unsigned>(port))) return BeginLogin();
    // A server that takes the connection and never answers the handshake meets the reply
    // deadline; the certificate question stops it while the user reads.
    if (m_pTls->IsEncryptingNextConnect()) StartReplyDeadline();
    const int error = m_connection.GetLastError();
    if (error == kSocketWouldBlock) return;  // OnConnected tells the end
    ReportConnectFailure(error);
}

bool CClientSession::PrepareEncryption(int32_t port, const std::string& address) {
    m_pinned.reset();
    m_sRefusal.clear();
    const KnownServerLookup known = m_knownServers.Find(address, port);
    if (!known.problem.empty()) {
        ShowClientMessage("%s", known.problem.c_str());
        return false;
    }
    if (!m_bEncrypt && !known.fingerprint) return true;
    m_pinned = known.fingerprint;
    if (!m_pTlsContext) {
        std::string error;
        m_pTlsContext = CTlsContext::NewClient(error);
        if (!m_pTlsContext) {
            ShowClientMessage("Encryption cannot be used here: %s.", error.c_str());
            return false;
        }
    }
    m_pTls->EncryptNextConnect(m_pTlsContext,
                               [this](const std::string& fp) { return CheckCertificate(fp); });
    return true;
}

bool CClientSession::CheckCertificate(const std::string& fingerprint) {
    const std::string& file = m_knownServers.Path();
    const std::string server = m_sAddress + " port " + std::to_string(m_nPort);
    if (m_pinned) {
        if (*m_pinned == fingerprint) return true;
        StopReplyDeadline();
        m_sRefusal = "The certificate of " + server + " has changed: " + file +
                     " keeps the fingerprint " + *m_pinned + ", the server presents " +
                     fingerprint +
                     ". Nothing was sent. If the server was given a new identity on purpose, "
                     "remove its line from " +
                     file + " and connect again.";
        return false;
    }
    StopReplyDeadline();
    const std::string question =
        "First connection to " + server + ". Its certificate's SHA-256 fingerprint is " +
        fingerprint +
        "; compare it with the one the server shows. Trust this server and keep "
        "the fingerprint in " +
        file + "?";
    if (!m_rClient.Platform().messages.Confirm(question)) {
        m_sRefusal = "Not connected: the certificate of " + server + " was not trusted.";
        return false;
    }
    std::string problem;
    if (!m_knownServers.Pin(m_sAddress, m_nPort, fingerprint, problem)) {
        m_sRefusal = problem + " Not connected.";
        return false;
    }
    return true;
}

void CClientSession::BeginLogin() {
    StartReplyDeadline();
    SendLogin();
}

void CClientSession::StartReplyDeadline() {
    m_rClient.Platform().timers.SetTimer(kReplyTimerId, kReplyDeadlineMs,
                                         [this] { OnReplyDeadline(); });
}

void CClientSession::StopReplyDeadline() {
    m_rClient.Platform().timers.KillTimer(kReplyTimerId);
}

void CClientSession::OnReplyDeadline() {
    StopReplyDeadline();
    if (m_bFrameSeen || !m_connection.IsOpen()) return;
    DropConnection(
        FormatText("No reply from the server at %s port %i.", m_sAddress.c_str(), m_nPort));
}

void CClientSession::ReportConnectFailure(int error) {
    StopReplyDeadline();
    m_connection.CloseSocket();
    const std::string words = m_rClient.Platform().sockets.DescribeError(error);
    if (words.empty()) {
        ShowClientMessage("Connection to %s failed (%i).", m_sAddress.c_str(), error);
    } else {
        ShowClientMessage("Connection to %s failed: %s (%i).", m_sAddress.c_str(), words.c_str(),
                          error);
    }
}

void CClientSession::DropNotAServer() {
    DropConnection(FormatText("%s port %i is not a Lumivo server.", m_sAddress.c_str(), m_nPort));
}

void CClientSession::SendLogin() {
    ClientState& state = m_rClient.State();
    Initialization login;
    login.digest = ComputePasswordDigest(m_rClient.Config().PasswordText());
    login.settings = state.Settings(state.NextSettingsSequence());
    login.settings.regionX = 0;
    login.settings.regionY = 0;
    uint8_t payload[kInitializationSize];
    BuildInitialization(login, payload);
    m_connection.SendMsg(payload, PTYPE_INITIALIZATION, kInitializationSize);
}

void CClientSession::SendToServer(const void* payload, int32_t type, int32_t length) {
    if (!m_bNetworkReady || !m_bLoggedIn || !m_connection.IsOpen()) return;
    m_connection.SendMsg(payload, type, length);
}

void CClientSession::SendCurrentSettings() {
    ClientState& state = m_rClient.State();
    const auto payload = EncodeClientSettings(state.Settings(state.NextSettingsSequence()));
    SendToServer(payload.data(), PTYPE_CLIENTSETTINGS, kClientSettingsSize);
}

void CClientSession::Disconnect() {
    StopReplyDeadline();
    if (m_connection.IsOpen()) m_connection.CloseSocket();
    if (m_listener.IsOpen()) m_listener.CloseSocket();
    m_bNetworkReady = false;
    m_bLoggedIn = false;
}

void CClientSession::ShowClientMessage(const char* format, ...) {
    char text[kMaxMessageText + 1];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (CRemoteView* view = m_pOpenView) {
        m_pOpenView = nullptr;
        view->EndView();
    }
    m_rClient.Platform().messages.ShowMessage(text);
}

void CClientSession::DropConnection(const std::string& text) {
    StopReplyDeadline();
    ShowClientMessage("%s", text.c_str());
    m_connection.CloseSocket();
}

void CClientSession::OnMessage(CLumivoSocket& socket, int32_t type, int32_t length,
                               const uint8_t* payload) {
    if (&socket != &m_connection) return;
    const bool first = !m_bFrameSeen;
    m_bFrameSeen = true;
    if (first) StopReplyDeadline();
    // A server's first frame is its reply or a drop text; any other type is no server of ours.
    if (first && type != PTYPE_SERVERREPLY && type != PTYPE_DROPMESSAGE) return DropNotAServer();
    const MessageToClient message = DecodeMessageToClient(type, length, payload);
    ClientState& state = m_rClient.State();
    IBackBuffer& buffer = m_rClient.Platform().backBuffer;
    std::visit(
        Overloaded{
            [&](const ServerReply& reply) { HandleServerReply(reply, length); },
            [&](const BlockUpdate& block) { DrawBlock(state, buffer, m_decoder, block); },
            [&](const ScreenPreview& preview) { DrawPreview(state, buffer, m_decoder, preview); },
            [](const IgnoredMessage&) {},
            [&](const DroppedMessage& drop) { DropConnection(drop.text); },
        },
        message);
}

bool CClientSession::IsUsableReply(const ServerReply& reply) {
    if (reply.blockSize < 1 || reply.screenWidth < 1 || reply.screenHeight < 1) return false;
    if (reply.screenWidth > kMaxScreenSide || reply.screenHeight > kMaxScreenSide) return false;
    const int64_t columns = reply.screenWidth / reply.blockSize + 1;
    const int64_t rows = reply.screenHeight / reply.blockSize + 1;
    return columns * rows <= kMaxGridBlocks;
}

void CClientSession::HandleServerReply(const ServerReply& reply, int32_t length) {
    // A geometry without blocks or beyond what a block index can number cannot be shown.
    if (!IsUsableReply(reply)) {
        return DropConnection(FormatText("Bad PTYPE_SERVERREPLY (%i)", length));
    }
    ClientState& state = m_rClient.State();
    const bool again = m_bLoggedIn;
    state.server.blockSize = reply.blockSize;
    state.server.screenWidth = reply.screenWidth;
    state.server.screenHeight = reply.screenHeight;
    state.server.imageFormat = reply.imageFormat;
    state.view.regionX = 0;
    state.view.regionY = 0;
    m_rClient.View().RecreateBackBuffer();
    m_bLoggedIn = true;
    if (RestoreOrClearSavedView() || !again) return;
    // A reply during the session (the server's screen changed size): settings sent before it
    // was read may have moved the server's region again. New settings under a new sequence
    // make both sides agree, and blocks made for the older ones are not drawn.
    SendCurrentSettings();
}

bool CClientSession::RestoreOrClearSavedView() {
    ClientConfig& config = m_rClient.Config();
    ClientState& state = m_rClient.State();
    const bool matches = config.savedScreenWidth == state.server.screenWidth &&
                         config.savedScreenHeight == state.server.screenHeight &&
                         config.savedViewWidth == state.view.viewWidth &&
                         config.savedViewHeight == state.view.viewHeight;
    // The saved numbers come from a file: a region no session could have made (beyond any screen
    // a reply may announce) would overflow the placement and input arithmetic, so it is dropped
    // like one that does not match.
    const auto within = [](int32_t v, int32_t low) { return v >= low && v <= kMaxScreenSide; };
    const bool plausible = within(config.savedOriginX, -kMaxScreenSide) &&
                           within(config.savedOriginY, -kMaxScreenSide) &&
                           within(config.savedRegionWidth, 1) &&
                           within(config.savedRegionHeight, 1);
    if (!matches || !plausible) {
        config.ClearSavedView();  // written by the next verify step or save
        return false;
    }
    state.view.regionX = config.savedOriginX;
    state.view.regionY = config.savedOriginY;
    state.view.regionWidth = config.savedRegionWidth;
    state.view.regionHeight = config.savedRegionHeight;
    SendCurrentSettings();
    return true;
}

void CClientSession::VerifyStep() {
    if (!m_bLoggedIn) return;
    ClientState& state = m_rClient.State();
    const ViewState& view = state.view;
    if (view.hasTable) {
        SendToServer(view.blockVersions.data(), PTYPE_VERIFYBLOCKS,
                     static_cast<int32_t>(view.blockVersions.size()));
    }
    ClientConfig& config = m_rClient.Config();
    if (view.regionX == config.savedOriginX && view.regionY == config.savedOriginY &&
        view.regionWidth == config.savedRegionWidth &&
        view.regionHeight == config.savedRegionHeight) {
        return;
    }
    config.savedScreenWidth = state.server.screenWidth;
    config.savedScreenHeight = state.server.screenHeight;
    config.savedOriginX = view.regionX;
    config.savedOriginY = view.regionY;
    config.savedRegionWidth = view.regionWidth;
    config.savedRegionHeight = view.regionHeight;
    config.savedViewWidth = view.viewWidth;
    config.savedViewHeight = view.viewHeight;
    m_rClient.SaveConfig();
}

void CClientSession::OnConnected(CLumivoSocket& socket, int error) {
    if (&socket != &m_connection) return;
    if (error == 0) return BeginLogin();
    if (error == CTlsStreamSocket::kTlsRefused) {
        StopReplyDeadline();
        m_connection.CloseSocket();
        ShowClientMessage("%s", m_sRefusal.c_str());
        return;
    }
    if (error == CTlsStreamSocket::kTlsFailed) {
        const std::string failure = m_connection.FailureText();
        StopReplyDeadline();
        m_connection.CloseSocket();
        ShowClientMessage("Encrypted connection to %s port %i failed: %s.", m_sAddress.c_str(),
                          m_nPort, failure.c_str());
        return;
    }
    // A connect that failed under way is reported like one that fails at once.
    ReportConnectFailure(error);
}

void CClientSession::OnClose(CLumivoSocket& socket, int /*error*/) {
    if (&socket != &m_connection) return;
    StopReplyDeadline();
    const bool wasOpen = m_connection.IsOpen();
    const std::string failure = m_connection.FailureText();
    m_connection.CloseSocket();
    if (!failure.empty() && wasOpen) {
        m_bLoggedIn = false;
        ShowClientMessage("Encrypted connection to %s port %i failed: %s.", m_sAddress.c_str(),
                          m_nPort, failure.c_str());
    } else if (m_bLoggedIn) {
        m_bLoggedIn = false;
        ShowClientMessage("Disconnected.");
    } else if (wasOpen) {
        // Without a text the attempt would wait for a reply that cannot come.
        ShowClientMessage("The server at %s port %i closed the connection without a reply.",
                          m_sAddress.c_str(), m_nPort);
    }
}

void CClientSession::OnTimeout(CLumivoSocket& socket) {
    if (&socket != &m_connection) return;
    StopReplyDeadline();
    m_connection.CloseSocket();
    m_bLoggedIn = false;
    ShowClientMessage("Disconnected.");
}

void CClientSession::OnStreamFault(CLumivoSocket& socket, const std::string& text) {
    if (&socket != &m_connection) return;
    // Before any frame the only fault is a first header announcing more than a server ever
    // sends (the login alone cannot fill the send queue): other bytes than a server's.
    if (!m_bFrameSeen) return DropNotAServer();
    DropConnection(text);
}

}  // namespace lumivo
