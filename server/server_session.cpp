#include "server/server_session.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "common/diagnostics.h"
#include "common/md5.h"

namespace lumivo {

namespace {

// Compares every byte whatever the outcome, so that timing tells nothing about the digest.
// Calls the session's wake procedure when a socket event's handler returns, whichever way.
struct WakeOnReturn {
    explicit WakeOnReturn(const std::function<void()>& procedure) : wake(procedure) {}
    WakeOnReturn(const WakeOnReturn&) = delete;
    WakeOnReturn& operator=(const WakeOnReturn&) = delete;
    ~WakeOnReturn() {
        if (wake) wake();
    }
    const std::function<void()>& wake;
};

bool DigestsEqual(const PasswordDigest& expected, const PasswordDigest& received) {
    uint8_t difference = 0;
    for (size_t i = 0; i < expected.size(); ++i) difference |= expected[i] ^ received[i];
    return difference == 0;
}

// Addresses remembered for the login throttle; beyond this, addresses that are not locked out
// are forgotten first.
constexpr size_t kMaxRememberedAddresses = 1024;

// What a refused client is told while its address is locked out, or while failures from
// everywhere let a login through only now and then. The password was not checked, so the
// client must not be told it was wrong.
const std::string kLockedOutText = "Too many failed logins; wait " +
                                   std::to_string(CServerSession::kLoginLockoutMs / 1000) +
                                   " seconds and try again.";
constexpr const char* kThrottledText = "Too many failed logins; wait a moment and try again.";

// "10 seconds", or the milliseconds of a time that is not whole seconds.
std::string DurationText(uint32_t ms) {
    if (ms % 1000 == 0) return std::to_string(ms / 1000) + " seconds";
    return std::to_string(ms) + " ms";
}

}  // namespace

uint32_t NewcomerLoginMsFor(const char* testValue) {
    if (testValue == nullptr || *testValue == 0) return CServerSession::kNewcomerLoginMs;
    uint32_t ms = 0;
    for (const char* at = testValue; *at != 0; ++at) {
        if (*at < '0' || *at > '9') return CServerSession::kNewcomerLoginMs;
        ms = ms * 10 + static_cast<uint32_t>(*at - '0');
        if (ms > CServerSession::kNewcomerLoginMs) return CServerSession::kNewcomerLoginMs;
    }
    return ms == 0 ? CServerSession::kNewcomerLoginMs : ms;
}

CServerSession::CServerSession(ISocketFactory& sockets, ITickClock& clock, ITimerService& timers,
                               const ServerConfig& config, IStatusOutput& status,
                               ISessionServices& services, std::span<const WebFile> webFiles)
    : m_rClock(clock),
      m_nNewcomerLoginMs(NewcomerLoginMsFor(std::getenv(kNewcomerLoginTestVariable))),
      m_rConfig(config),
      m_rStatus(status),
      m_rServices(services),
      m_loginReports(clock, status),
      m_listener(std::make_unique<CPeerStream>(sockets.NewSocket(), webFiles), clock, timers,
                 kListenerTimerId) {
    m_listener.SetHandler(this);
    int timerId = kConnectionTimerId;
    const auto prepare = [&](Peer& peer) {
        auto stream = std::make_unique<CPeerStream>(sockets.NewSocket(), webFiles);
        peer.stream = stream.get();
        peer.socket = std::make_unique<CLumivoSocket>(std::move(stream), clock, timers, timerId++);
        peer.socket->SetHandler(this);
        peer.socket->SetMaxPayload(kMaxClientToServerPayload);
    };
    prepare(m_connection);
    for (Peer& newcomer : m_newcomers) prepare(newcomer);
    prepare(m_arriving);
}

bool CServerSession::StartServer() {
    m_bRunning = true;
    m_nRefusedPort = 0;
    m_nListenFailedSince = 0;
    return true;
}

void CServerSession::StopServer() {
    if (m_connection.socket->IsOpen()) m_connection.socket->CloseSocket();
    for (Peer& newcomer : m_newcomers) {
        if (newcomer.socket->IsOpen()) newcomer.socket->CloseSocket();
    }
    if (m_listener.IsOpen()) m_listener.CloseSocket();
    m_bRunning = false;
    EndSession();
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
    m_nListenFailedSince = TickWaitStart(m_rClock.GetTickCount());    // until it opens
    if (!m_listener.OpenSocket(static_cast<unsigned>(port))) return;  // retried later
    // A listener that cannot listen would accept nobody until the next stop; closing it lets a
    // later tick try again.
    if (!m_listener.Listen(5)) {
        m_listener.CloseSocket();
        return;
    }
    m_nListenFailedSince = 0;
}

uint32_t CServerSession::MsUntilDue() {
    const uint32_t now = m_rClock.GetTickCount();
    uint32_t due = m_loginReports.MsUntilFlush();
    const int32_t port = m_rConfig.port;
    const bool usable = port >= 1 && (port <= kMaxListenPort || port != m_nRefusedPort);
    if (m_bRunning && !m_bLoggedIn && !m_listener.IsOpen() && usable) {
        const bool waiting = TickWaitRunning(now, m_nListenFailedSince, kListenRetryMs - 1);
        due = std::min(due, waiting ? m_nListenFailedSince + kListenRetryMs - now : 0);
    }
    const auto addDeadline = [&](const Peer& peer) {
        const uint32_t since = now - peer.connectedSince;
        due = std::min(due, IsLate(peer, now) ? 0 : m_nNewcomerLoginMs + 1 - since);
    };
    for (const Peer& newcomer : m_newcomers) {
        if (newcomer.socket->IsOpen()) addDeadline(newcomer);
    }
    if (ConnectionHasLoginDeadline()) addDeadline(m_connection);
    return due;
}

bool CServerSession::IsLate(const Peer& peer, uint32_t now) const {
    return !TickWaitRunning(now, peer.connectedSince, m_nNewcomerLoginMs);
}

bool CServerSession::ConnectionHasLoginDeadline() const {
    return !m_bLoggedIn && m_connection.socket->IsOpen() &&
           m_connection.stream->GetPhase() != CPeerStream::Phase::kFramed;
}

void CServerSession::DropLateNewcomers() {
    const uint32_t now = m_rClock.GetTickCount();
    const auto dropIfLate = [&](Peer& peer) {
        if (!IsLate(peer, now)) return;
        // A connection that only fetched the page has nothing to log in: its time is up, and
        // nobody needs to hear of it.
        if (peer.stream->IsWeb() && peer.stream->GetPhase() != CPeerStream::Phase::kWebSocket) {
            return DropPeer(peer);
        }
        m_rStatus.SetStatusText("Timeout detected.");
        m_loginReports.Report(peer.address, "no login within " + DurationText(m_nNewcomerLoginMs));
        DropPeer(peer);
    };
    for (Peer& newcomer : m_newcomers) {
        if (newcomer.socket->IsOpen()) dropIfLate(newcomer);
    }
    if (ConnectionHasLoginDeadline()) dropIfLate(m_connection);
    m_loginReports.Flush();
}

int32_t CServerSession::TakeSentBytes() {
    int32_t total = m_connection.socket->TakeSentBytes();
    for (Peer& newcomer : m_newcomers) total += newcomer.socket->TakeSentBytes();
    return total;
}

int32_t CServerSession::SentBytes() const {
    int32_t total = m_connection.socket->SentBytes();
    for (const Peer& newcomer : m_newcomers) total += newcomer.socket->SentBytes();
    return total;
}

bool CServerSession::ClientPacedByLink() const {
    return m_bLoggedIn && m_connection.stream->GetPhase() == CPeerStream::Phase::kWebSocket;
}

size_t CServerSession::ClientUnsentBytes() const {
    return m_connection.socket->QueuedBytes() + m_connection.stream->PendingBytes();
}

int CServerSession::WaitingNewcomers() const {
    int waiting = 0;
    for (const Peer& newcomer : m_newcomers) waiting += newcomer.socket->IsOpen() ? 1 : 0;
    return waiting;
}

void CServerSession::EndSessionWithText(const std::string& text) {
    if (!m_bLoggedIn || !m_connection.socket->IsOpen()) return;
    m_connection.socket->SendMsg(text.c_str(), PTYPE_DROPMESSAGE, -1);
    m_rStatus.SetStatusText(text);
    DropClient();
}

void CServerSession::SendToClient(const void* payload, int32_t type, int32_t length) {
    if (m_bRunning && m_bLoggedIn && m_connection.socket->IsOpen()) {
        m_connection.socket->SendMsg(payload, type, length);
    }
}

CServerSession::Peer* CServerSession::FindPeer(const CLumivoSocket& socket) {
    if (&socket == m_connection.socket.get()) return &m_connection;
    for (Peer& newcomer : m_newcomers) {
        if (&socket == newcomer.socket.get()) return &newcomer;
    }
    return nullptr;
}

void CServerSession::DropClient() {
    m_connection.socket->CloseSocket();
    EndSession();
}

void CServerSession::EndSession() {
    if (m_bLoggedIn) m_rServices.ReleaseHeldInput();
    m_bLoggedIn = false;
}

void CServerSession::DropPeer(Peer& peer) {
    if (&peer == &m_connection) return DropClient();
    peer.socket->CloseSocket();
}

bool CServerSession::AcceptOnto(Peer& peer) {
    CLumivoSocket& target = *peer.socket;
    if (!target.AdoptAccepted(m_listener)) return false;
    peer.address = target.PeerAddress();
    peer.connectedSince = TickWaitStart(m_rClock.GetTickCount());
    return true;
}

void CServerSession::OnAccept(CLumivoSocket& socket, int /*error*/) {
    const WakeOnReturn wake{m_fnWake};
    if (&socket != &m_listener) return;
    if (m_bLoggedIn) return AcceptNewcomer();
    // Nobody logged in: the new connection takes the connection socket.
    if (m_connection.socket->IsOpen()) {
        if (m_connection.stream->GetPhase() == CPeerStream::Phase::kFramed) {
            DropClient();
        } else {
            MoveConnectionAside();
        }
    }
    if (!AcceptOnto(m_connection)) return;
    m_rStatus.SetStatusText("Connected to client.");
}

void CServerSession::AcceptNewcomer() {
    if (!AcceptOnto(m_arriving)) return;
    Peer& place = PlaceFor(m_arriving.address, m_rClock.GetTickCount());
    if (place.socket->IsOpen()) {
        // Closed without a word to the peer, which has sent no login in all its time.
        place.socket->CloseSocket();
        m_loginReports.Report(place.address, "gave way to a newer login");
    }
    std::swap(place, m_arriving);
    m_rStatus.SetStatusText("Connected to client.");
}

void CServerSession::MoveConnectionAside() {
    Peer& place = PlaceFor(m_connection.address, m_rClock.GetTickCount());
    if (place.socket->IsOpen()) {
        place.socket->CloseSocket();
        m_loginReports.Report(place.address, "gave way to a newer login");
    }
    std::swap(place, m_connection);
}

CServerSession::Peer& CServerSession::PlaceFor(const std::string& address, uint32_t now) {
    // Of the newcomers that may give way, one that only fetches the page and has nothing under
    // way goes first (the browser opens another when it needs one); then the longest waiting.
    Peer* free = nullptr;
    Peer* longest = nullptr;
    Peer* longestOfAddress = nullptr;
    int ofAddress = 0;
    const auto before = [&](const Peer* a, const Peer& b) {
        if (a == nullptr) return true;
        const bool idleA = a->stream->IsIdlePageFetch();
        const bool idleB = b.stream->IsIdlePageFetch();
        if (idleA != idleB) return idleB;
        return now - b.connectedSince > now - a->connectedSince;
    };
    for (Peer& newcomer : m_newcomers) {
        if (!newcomer.socket->IsOpen()) {
            if (free == nullptr) free = &newcomer;
            continue;
        }
        if (before(longest, newcomer)) longest = &newcomer;
        if (newcomer.address != address) continue;
        ++ofAddress;
        if (before(longestOfAddress, newcomer)) longestOfAddress = &newcomer;
    }
    if (ofAddress >= kMaxNewcomersPerAddress) return *longestOfAddress;
    return free != nullptr ? *free : *longest;
}

void CServerSession::OnClose(CLumivoSocket& socket, int /*error*/) {
    const WakeOnReturn wake{m_fnWake};
    Peer* peer = FindPeer(socket);
    if (peer == nullptr) return;
    peer->socket->CloseSocket();
    if (peer == &m_connection && m_bLoggedIn) {
        EndSession();
        m_rStatus.SetStatusText("Disconnected.");
    }
}

void CServerSession::OnTimeout(CLumivoSocket& socket) {
    const WakeOnReturn wake{m_fnWake};
    Peer* peer = FindPeer(socket);
    if (peer == nullptr) return;
    m_rStatus.SetStatusText("Timeout detected.");
    if (IsLoggingIn(*peer)) m_loginReports.Report(peer->address, "message not complete in time");
    DropPeer(*peer);
}

void CServerSession::OnStreamFault(CLumivoSocket& socket, const std::string& text) {
    const WakeOnReturn wake{m_fnWake};
    Peer* peer = FindPeer(socket);
    if (peer == nullptr) return;
    m_rStatus.SetStatusText(text);
    if (IsLoggingIn(*peer)) m_loginReports.Report(peer->address, "bad message before login");
    DropPeer(*peer);
}

bool CServerSession::IsLoggingIn(const Peer& peer) const {
    return &peer != &m_connection || !m_bLoggedIn;
}

void CServerSession::OnMessage(CLumivoSocket& socket, int32_t type, int32_t length,
                               const uint8_t* payload) {
    const WakeOnReturn wake{m_fnWake};
    Peer* peer = FindPeer(socket);
    if (peer == nullptr) return;
    const bool loggedIn = peer == &m_connection && m_bLoggedIn;
    const MessageToServer message =
        DecodeMessageToServer(type, length, payload, loggedIn, m_rServices.GetBlockCount());
    std::visit(Overloaded{
                   [&](const Initialization& init) { Login(*peer, init); },
                   [&](const ClientSettings& settings) {
                       m_currentSettings = settings;
                       m_bSettingsChanged = true;
                   },
                   [&](const PreviewRequest&) { m_rServices.SendScreenPreview(); },
                   [&](const MouseInput& mouse) { m_rServices.InjectMouse(mouse); },
                   [&](const KeyInput& key) { m_rServices.InjectKey(key); },
                   [&](const VerifyList& list) {
                       m_rServices.ApplyVerifyBlocks(list.versions, list.length);
                   },
                   [](const IgnoredMessage&) {},
                   [&](const DroppedMessage& drop) { OnDropped(*peer, loggedIn, type, drop.text); },
               },
               message);
}

void CServerSession::OnDropped(Peer& peer, bool loggedIn, int32_t type, const std::string& text) {
    if (loggedIn || type != PTYPE_DROPMESSAGE) {
        m_rStatus.SetStatusText(text);
    } else {
        // Anyone who can connect could otherwise make the status line say anything.
        ReportDiagnostic("session", "drop message from %s before its login: %s",
                         peer.address.c_str(), text.c_str());
    }
    if (!loggedIn) m_loginReports.Report(peer.address, "bad message before login");
    DropPeer(peer);
}

bool CServerSession::IsLockedOut(const std::string& address, uint32_t now) const {
    auto it = m_mFailures.find(address);
    return it != m_mFailures.end() && TickWaitRunning(now, it->second.lockedSince, kLoginLockoutMs);
}

bool CServerSession::IsThrottledGlobally(uint32_t now) const {
    // The oldest of the latest failures; 0 while fewer have happened.
    const uint32_t oldest = m_aFailureTimes[m_nNextFailure];
    return TickWaitRunning(now, oldest, kGlobalFailureWindowMs);
}

bool CServerSession::MayCheckLogin(const std::string& address, uint32_t now) {
    if (IsLockedOut(address, now)) return false;
    if (!IsThrottledGlobally(now) || m_sKnownAddresses.contains(address)) return true;
    if (TickWaitRunning(now, m_nLastThrottledCheck, kThrottledLoginIntervalMs)) return false;
    m_nLastThrottledCheck = TickWaitStart(now);
    return true;
}

bool CServerSession::CountFailedLogin(const std::string& address, uint32_t now) {
    m_aFailureTimes[m_nNextFailure] = TickWaitStart(now);
    m_nNextFailure = (m_nNextFailure + 1) % m_aFailureTimes.size();
    if (m_mFailures.size() >= kMaxRememberedAddresses) {
        std::erase_if(m_mFailures,
                      [&](const auto& entry) { return !IsLockedOut(entry.first, now); });
    }
    LoginFailures& failures = m_mFailures[address];
    if (++failures.count < kMaxFailedLogins) return false;
    failures.count = 0;
    failures.lockedSince = TickWaitStart(now);
    return true;
}

void CServerSession::RefuseLogin(Peer& peer, const std::string& text, const std::string& reason) {
    peer.socket->SendMsg(text.c_str(), PTYPE_DROPMESSAGE, -1);
    m_loginReports.Report(peer.address, reason);
    DropPeer(peer);
}

void CServerSession::Login(Peer& peer, const Initialization& init) {
    const std::string_view password = m_rConfig.PasswordText();
    if (password.empty()) {
        return RefuseLogin(peer, "Server has no password set.", "server has no password set");
    }

    const uint32_t now = m_rClock.GetTickCount();
    // A login refused by the throttle is not checked, and its drop text says to wait rather
    // than that the password was wrong; only logins that were checked count as failures.
    if (IsLockedOut(peer.address, now)) {
        return RefuseLogin(
            peer, kLockedOutText,
            "locked out after " + std::to_string(kMaxFailedLogins) + " failed logins in a row");
    }
    if (!MayCheckLogin(peer.address, now)) {
        return RefuseLogin(peer, kThrottledText, "too many failed logins from all addresses");
    }
    if (!DigestsEqual(ComputePasswordDigest(password), init.digest)) {
        const bool lockedOut = CountFailedLogin(peer.address, now);
        return RefuseLogin(peer, "Invalid password.",
                           lockedOut ? "invalid password; locked out for " +
                                           std::to_string(kLoginLockoutMs / 1000) + " seconds"
                                     : "invalid password");
    }
    m_mFailures.erase(peer.address);
    // Successful logins are few; a run that has seen more starts remembering afresh.
    if (m_sKnownAddresses.size() >= kMaxKnownAddresses) m_sKnownAddresses.clear();
    m_sKnownAddresses.insert(peer.address);

    // Without a readable screen the reply would announce a grid that stays wrong once the
    // screen appears; the client is told instead, and its next login is served normally.
    int width = 0;
    int height = 0;
    if (!m_rServices.GetScreenSize(width, height) || width < 1 || height < 1) {
        return RefuseLogin(peer, "Screen not available.", "screen not available");
    }
    if (&peer != &m_connection) {
        // The newcomer replaces the logged-in client, closed as any replaced client is. With
        // nobody logged in, a connection that has not spoken the framed protocol takes the
        // newcomer's place instead and keeps its login time.
        const bool keep = !m_bLoggedIn && m_connection.socket->IsOpen() &&
                          m_connection.stream->GetPhase() != CPeerStream::Phase::kFramed;
        if (m_connection.socket->IsOpen() && !keep) DropClient();
        std::swap(m_connection, peer);
    }

    m_currentSettings = init.settings;
    const ServerReply reply{m_rServices.GetEffectiveBlockSize(), width, height, m_rConfig.useJpeg};
    m_bSettingsChanged = true;
    const auto bytes = EncodeServerReply(reply);
    m_connection.socket->SendMsg(bytes.data(), PTYPE_SERVERREPLY, kServerReplySize);
    if (!m_connection.socket->IsOpen()) return;  // the reply overfilled the send queue: dropped
    // A login again on the same connection starts the input afresh: what the client held is
    // let go first, or the reset would forget it while the desktop keeps it down.
    if (m_bLoggedIn) m_rServices.ReleaseHeldInput();
    m_rServices.ResetMouseState();
    m_bLoggedIn = true;
}

}  // namespace lumivo
