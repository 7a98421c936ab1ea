#include "server/server_session.h"

#include <string>

#include "common/md5.h"

namespace lumivo {

namespace {

// Compares every byte whatever the outcome, so that timing tells nothing about the digest.
bool DigestsEqual(const PasswordDigest& expected, const uint8_t* received) {
    uint8_t difference = 0;
    for (size_t i = 0; i < expected.size(); ++i) difference |= expected[i] ^ received[i];
    return difference == 0;
}

// Addresses remembered for the login throttle; beyond this, addresses that are not locked out
// are forgotten first.
constexpr size_t kMaxRememberedAddresses = 1024;

}  // namespace

CServerSession::CServerSession(ISocketFactory& sockets, ITickClock& clock, ITimerService& timers,
                               const ServerConfig& config, IStatusOutput& status,
                               ISessionServices& services)
    : m_rClock(clock),
      m_rConfig(config),
      m_rStatus(status),
      m_rServices(services),
      m_listener(sockets.NewSocket(), clock, timers, kListenerTimerId),
      m_connection(sockets.NewSocket(), clock, timers, kConnectionTimerId) {
    m_listener.SetHandler(this);
    m_connection.SetHandler(this);
    m_connection.SetMaxPayload(kMaxClientToServerPayload);
}

bool CServerSession::StartServer() {
    m_bRunning = true;
    m_nRefusedPort = 0;
    return true;
}

void CServerSession::StopServer() {
    if (m_connection.IsOpen()) m_connection.CloseSocket();
    if (m_listener.IsOpen()) m_listener.CloseSocket();
    m_bRunning = false;
    m_bLoggedIn = false;
}

void CServerSession::EnsureListening(int32_t port) {
    if (!m_bRunning || m_bLoggedIn || m_listener.IsOpen()) return;
    if (port < 1) return;
    if (port > kMaxListenPort) {
        if (port != m_nRefusedPort) {
            m_rStatus.SetStatusText("Port " + std::to_string(port) +
                                    " cannot be used (ports are 1 to 65535).");
        }
        m_nRefusedPort = port;
        return;
    }
    if (!m_listener.OpenSocket(static_cast<unsigned>(port))) return;  // retried on the next tick
    // A listener that cannot listen would accept nobody until the next stop; closing it lets the
    // next tick try again.
    if (!m_listener.Listen(5)) m_listener.CloseSocket();
}

void CServerSession::SendToClient(const void* payload, int32_t type, int32_t length) {
    if (m_bRunning && m_bLoggedIn && m_connection.IsOpen()) {
        m_connection.SendMsg(payload, type, length);
    }
}

void CServerSession::DropClient() {
    m_connection.CloseSocket();
    m_bLoggedIn = false;
}

void CServerSession::OnAccept(CLumivoSocket& socket, int /*error*/) {
    if (&socket != &m_listener) return;
    if (m_connection.IsOpen()) DropClient();  // a new connection always replaces the old one
    if (!m_connection.AdoptAccepted(m_listener)) return;
    m_sPeerAddress = m_connection.PeerAddress();
    m_rStatus.SetStatusText("Connected to client.");
}

void CServerSession::OnClose(CLumivoSocket& socket, int /*error*/) {
    if (&socket != &m_connection) return;
    m_connection.CloseSocket();
    if (m_bLoggedIn) {
        m_bLoggedIn = false;
        m_rStatus.SetStatusText("Disconnected.");
    }
}

void CServerSession::OnTimeout(CLumivoSocket& socket) {
    if (&socket != &m_connection) return;
    m_rStatus.SetStatusText("Timeout detected.");
    DropClient();
}

void CServerSession::OnStreamFault(CLumivoSocket& socket, const std::string& text) {
    if (&socket != &m_connection) return;
    m_rStatus.SetStatusText(text);
    DropClient();
}

void CServerSession::OnMessage(CLumivoSocket& socket, int32_t type, int32_t length,
                               const uint8_t* payload) {
    if (&socket != &m_connection) return;
    const Acceptance check =
        CheckServerMessage(type, length, payload, m_bLoggedIn, m_rServices.GetBlockCount());
    if (check.verdict == Verdict::kIgnore) return;
    if (check.verdict == Verdict::kDrop) {
        m_rStatus.SetStatusText(check.text);
        DropClient();
        return;
    }
    switch (type) {
        case PTYPE_INITIALIZATION:
            Login(payload);
            break;
        case PTYPE_CLIENTSETTINGS:
            if (auto settings = ParseClientSettings(payload, length)) {
                m_currentSettings = *settings;
                m_bSettingsChanged = true;
            }
            break;
        case PTYPE_REQUESTFULLSHOT:
            m_rServices.SendScreenPreview();
            break;
        case PTYPE_MOUSEINPUT:
            if (auto mouse = ParseMouseInput(payload, length)) m_rServices.InjectMouse(*mouse);
            break;
        case PTYPE_KEYINPUT:
            if (auto key = ParseKeyInput(payload, length)) m_rServices.InjectKey(*key);
            break;
        case PTYPE_VERIFYBLOCKS:
            m_rServices.ApplyVerifyBlocks(payload, length);
            break;
        default:
            break;
    }
}

bool CServerSession::IsLockedOut(const std::string& address, uint32_t now) const {
    auto it = m_mFailures.find(address);
    return it != m_mFailures.end() && TickWaitRunning(now, it->second.lockedSince, kLoginLockoutMs);
}

void CServerSession::RefuseLogin(const char* text) {
    m_connection.SendMsg(text, PTYPE_DROPMESSAGE, -1);
    DropClient();
}

void CServerSession::Login(const uint8_t* payload) {
    const auto init = ParseInitialization(payload, kInitializationSize);
    if (!init) return;
    const std::string_view password = m_rConfig.PasswordText();
    if (password.empty()) return RefuseLogin("Server has no password set.");

    const uint32_t now = m_rClock.GetTickCount();
    // A locked-out address is refused exactly like a wrong password, so it learns nothing.
    if (IsLockedOut(m_sPeerAddress, now) ||
        !DigestsEqual(ComputePasswordDigest(password), init->digest.data())) {
        if (m_mFailures.size() >= kMaxRememberedAddresses) {
            std::erase_if(m_mFailures,
                          [&](const auto& entry) { return !IsLockedOut(entry.first, now); });
        }
        LoginFailures& failures = m_mFailures[m_sPeerAddress];
        if (!IsLockedOut(m_sPeerAddress, now) && ++failures.count >= kMaxFailedLogins) {
            failures.count = 0;
            failures.lockedSince = TickWaitStart(now);
        }
        return RefuseLogin("Invalid password.");
    }
    m_mFailures.erase(m_sPeerAddress);

    m_currentSettings = init->settings;
    int width = 0;
    int height = 0;
    if (!m_rServices.GetScreenSize(width, height)) width = height = 0;
    const ServerReply reply{m_rServices.GetEffectiveBlockSize(), width, height, m_rConfig.useJpeg};
    m_bSettingsChanged = true;
    const auto bytes = EncodeServerReply(reply);
    m_connection.SendMsg(bytes.data(), PTYPE_SERVERREPLY, kServerReplySize);
    if (!m_connection.IsOpen()) return;  // the reply overfilled the send queue: dropped
    m_rServices.ResetMouseState();
    m_bLoggedIn = true;
}

}  // namespace lumivo
