// The server's session: the listener and connection sockets, the login, the dispatcher of every
// message a client sends, and the state the other server parts read (running, logged in, the
// client's current settings).
//
// Every connection comes through a CPeerStream, which tells the framed protocol from a browser's
// HTTP and WebSocket; the session sees frames only, and a browser's connection is a newcomer like
// any other. With nobody logged in, a new connection takes the connection socket; whoever was
// on it is dropped when it has spoken the framed protocol, and otherwise (a page fetch, a
// WebSocket, a connection that has said nothing yet) waits on as a newcomer.
//
// While a client is logged in, a newcomer does not take its place at once: it waits on a socket
// of its own beside the session, and only its successful login closes the logged-in client and
// moves it onto the connection. A newcomer that fails, stalls or leaves disturbs nobody. With
// nobody logged in, a newcomer takes the connection socket, replacing whoever was on it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>

#include "common/lumivo_socket.h"
#include "common/messages.h"
#include "platform/stream_socket.h"
#include "platform/tick_clock.h"
#include "platform/timer_service.h"
#include "server/login_reports.h"
#include "server/peer_stream.h"
#include "server/server_config.h"
#include "server/web_files.h"

namespace lumivo {

// Where the server's status texts go: the window's status line, or a line on standard output.
class IStatusOutput {
  public:
    virtual ~IStatusOutput() = default;
    // Replaces the whole status text.
    virtual void SetStatusText(const std::string& text) = 0;
    // A passing report (a refused login) that does not change the session's state: a line of
    // its own where status texts are lines; a window may show it for a while and then return
    // to its status text.
    virtual void ShowNotice(const std::string& text) { SetStatusText(text); }
};

// The operations the dispatcher hands messages to (screen preview, input injection, block
// grid). The imaging side of the server implements them.
class ISessionServices {
  public:
    virtual ~ISessionServices() = default;
    // Screen size for the login reply; false when no screen can be read.
    virtual bool GetScreenSize(int& width, int& height) = 0;
    // Block size the grid works with (the configured one, raised when the grid would need
    // more blocks than a 16-bit index can number).
    virtual int32_t GetEffectiveBlockSize() = 0;
    // Number of blocks of the grid in force.
    virtual int32_t GetBlockCount() = 0;
    virtual void ApplyVerifyBlocks(const uint8_t* list, int32_t length) = 0;
    virtual void SendScreenPreview() = 0;
    virtual void ResetMouseState() = 0;
    // Releases every button and key that the injection holds for the client (its session
    // has ended).
    virtual void ReleaseHeldInput() = 0;
    virtual void InjectMouse(const MouseInput& record) = 0;
    virtual void InjectKey(const KeyInput& record) = 0;
};

// The newcomer login time for the test variable's value (nullptr when unset): a whole number
// of milliseconds from 1 to CServerSession::kNewcomerLoginMs; anything else, a longer time
// included, leaves the full time, so that the variable can only make a server stricter.
[[nodiscard]] uint32_t NewcomerLoginMsFor(const char* testValue);

class CServerSession final : public ILumivoSocketHandler {
  public:
    // Failed logins from one address in a row before that address is refused for a while.
    static constexpr int kMaxFailedLogins = 5;
    static constexpr uint32_t kLoginLockoutMs = 10000;
    // Failed logins from anywhere within the window after which logins are let through at most
    // once per interval, so that many source addresses cannot multiply the guesses.
    static constexpr int kGlobalFailureBurst = 20;
    static constexpr uint32_t kGlobalFailureWindowMs = 60000;
    static constexpr uint32_t kThrottledLoginIntervalMs = 1000;
    // Newcomers that may wait beside a logged-in client, and of them from one address. A
    // connection beyond either bound takes the place of the newcomer (of its own address, when
    // that holds its bound) that has waited longest, so strangers cannot keep a login out.
    static constexpr int kMaxNewcomers = 4;
    static constexpr int kMaxNewcomersPerAddress = 2;
    // Addresses that have logged in during this run, remembered up to this many; they are
    // exempt from the bound on failures from all addresses (not from their own lockout).
    static constexpr size_t kMaxKnownAddresses = 256;
    // Time a newcomer has from its connect to log in.
    static constexpr uint32_t kNewcomerLoginMs = 10000;
    // An environment variable for tests that shortens that time (see NewcomerLoginMsFor).
    static constexpr const char* kNewcomerLoginTestVariable = "LUMIVO_TEST_NEWCOMER_LOGIN_MS";
    // The stored port reaches 1073741824; TCP ports end at 65535.
    static constexpr int32_t kMaxListenPort = 65535;
    // Time between two tries to open a listener that could not be opened.
    static constexpr uint32_t kListenRetryMs = 250;
    // Ids of the sockets' frame-deadline timers in the timer service (the frame pump has 1): the
    // listener, then the connection, and the newcomers' and the turned-away socket's after it.
    static constexpr int kListenerTimerId = 100;
    static constexpr int kConnectionTimerId = 101;

    // Every service must outlive the session, and so must webFiles, which HTTP connections
    // are served from.
    CServerSession(ISocketFactory& sockets, ITickClock& clock, ITimerService& timers,
                   const ServerConfig& config, IStatusOutput& status, ISessionServices& services,
                   std::span<const WebFile> webFiles = BuiltInWebFiles());

    // Sets the running flag.
    bool StartServer();
    // Closes the connection, every waiting newcomer and the listener; clears the running and
    // logged-in flags.
    void StopServer();
    // Opens the listener at port when running, nobody is logged in and none is open. A port
    // above kMaxListenPort is never opened; the status output says so once per start.
    void EnsureListening(int32_t port);
    // Drops, with "Timeout detected.", every newcomer whose login time has run out, and tells
    // the refused logins whose reports were held back. Called on every tick of the frame timer.
    void DropLateNewcomers();
    // Milliseconds from now until the session has work on a tick (0: now), UINT32_MAX when it
    // has none until a socket event: opening the listener (at once after a start or a logout,
    // then every kListenRetryMs while it cannot be opened at the configured port), a newcomer's
    // login deadline, refused logins whose report was held back.
    [[nodiscard]] uint32_t MsUntilDue();
    // The procedure called at the end of every socket event the session handles, which may have
    // made something due (empty: none).
    void SetWakeCallback(std::function<void()> wake) { m_fnWake = std::move(wake); }
    // Ends the logged-in client's session for a fault of the server's own (memory for its view
    // that cannot be had): the client is sent text as its drop message, the status output
    // shows it, and the connection closes. Nothing when nobody is logged in.
    void EndSessionWithText(const std::string& text);
    // Sends one frame to the logged-in client; nothing when there is none.
    void SendToClient(const void* payload, int32_t type, int32_t length);

    [[nodiscard]] bool IsRunning() const { return m_bRunning; }
    [[nodiscard]] bool IsLoggedIn() const { return m_bLoggedIn; }
    [[nodiscard]] const ClientSettings& CurrentSettings() const { return m_currentSettings; }
    // A new current settings record waits for the frame pump, which takes it over.
    [[nodiscard]] bool SettingsChanged() const { return m_bSettingsChanged; }
    void ClearSettingsChanged() { m_bSettingsChanged = false; }
    // Bytes of every frame sent to any connection since the last call, and the count starts
    // again at 0 (the data rate); SentBytes reads the count without resetting it.
    int32_t TakeSentBytes();
    [[nodiscard]] int32_t SentBytes() const;
    // Newcomers waiting beside the logged-in client.
    [[nodiscard]] int WaitingNewcomers() const;
    // Whether the logged-in client is paced by its link (a browser's WebSocket) rather than by
    // the block budget.
    [[nodiscard]] bool ClientPacedByLink() const;
    // Bytes sent to the logged-in client that its transport has not taken yet.
    [[nodiscard]] size_t ClientUnsentBytes() const;
    // Time a newcomer has from its connect to log in: kNewcomerLoginMs, or the shorter time
    // the test variable named when the session was made.
    [[nodiscard]] uint32_t NewcomerLoginMs() const { return m_nNewcomerLoginMs; }

    CLumivoSocket& Listener() { return m_listener; }
    // The socket of the logged-in client (or, with nobody logged in, of the one connection). A
    // newcomer's login moves another socket here, so the reference is not to be kept.
    CLumivoSocket& Connection() { return *m_connection.socket; }

    // Socket events.
    void OnMessage(CLumivoSocket& socket, int32_t type, int32_t length,
                   const uint8_t* payload) override;
    void OnAccept(CLumivoSocket& socket, int error) override;
    void OnClose(CLumivoSocket& socket, int error) override;
    void OnTimeout(CLumivoSocket& socket) override;
    void OnStreamFault(CLumivoSocket& socket, const std::string& text) override;

  private:
    // One connected peer: the connection or a waiting newcomer.
    struct Peer {
        std::unique_ptr<CLumivoSocket> socket;
        CPeerStream* stream = nullptr;  // the layers under socket, owned by it
        std::string address;            // the peer's address, for the login throttle
        uint32_t connectedSince = 0;    // tick wait start of the accept (newcomers)
    };
    struct LoginFailures {
        int count = 0;
        uint32_t lockedSince = 0;  // tick wait start of the lockout, 0 when not locked
    };

    [[nodiscard]] Peer* FindPeer(const CLumivoSocket& socket);
    // Accepts the incoming connection onto peer's socket; false when the accept failed.
    bool AcceptOnto(Peer& peer);
    void AcceptNewcomer();
    // With nobody logged in, moves the connection that waits for its login into a newcomer
    // place, so that the next connection can take the connection socket.
    void MoveConnectionAside();
    // Whether the connection's peer has to log in within the newcomer login time: not logged in
    // and not speaking the framed protocol (which keeps the connection until the next one).
    [[nodiscard]] bool ConnectionHasLoginDeadline() const;
    // Whether peer's login time has run out at now.
    [[nodiscard]] bool IsLate(const Peer& peer, uint32_t now) const;
    // The newcomer place a connection from address takes: a free one, or the one whose
    // newcomer gives way (the longest waiting of address when it holds its bound, else of all).
    [[nodiscard]] Peer& PlaceFor(const std::string& address, uint32_t now);
    void DropClient();
    // Clears the logged-in flag; when it was set, the desktop's buttons and keys held for the
    // client are released. Every way a session ends goes through here.
    void EndSession();
    // Closes peer's connection: the connection as DropClient does, a newcomer on its own.
    void DropPeer(Peer& peer);
    void Login(Peer& peer, const Initialization& init);
    // Sends the drop text, reports the refusal with reason and closes peer's connection.
    void RefuseLogin(Peer& peer, const std::string& text, const std::string& reason);
    // Whether peer has not logged in: what ends its connection is a refused login.
    [[nodiscard]] bool IsLoggingIn(const Peer& peer) const;
    // A message that drops its peer, of the given type, with the text of its refusal. That text
    // becomes the status, except a drop message's own words from a peer before its login,
    // which go to the diagnostic channel only; the peer is dropped either way.
    void OnDropped(Peer& peer, bool loggedIn, int32_t type, const std::string& text);
    // Whether a login from address may be checked now; false refuses it unchecked.
    [[nodiscard]] bool MayCheckLogin(const std::string& address, uint32_t now);
    // Counts a checked login that failed; true when it starts a lockout of address.
    bool CountFailedLogin(const std::string& address, uint32_t now);
    [[nodiscard]] bool IsLockedOut(const std::string& address, uint32_t now) const;
    [[nodiscard]] bool IsThrottledGlobally(uint32_t now) const;

    ITickClock& m_rClock;
    uint32_t m_nNewcomerLoginMs = kNewcomerLoginMs;
    const ServerConfig& m_rConfig;
    IStatusOutput& m_rStatus;
    ISessionServices& m_rServices;
    CLoginReports m_loginReports;
    CLumivoSocket m_listener;
    Peer m_connection;
    std::array<Peer, kMaxNewcomers> m_newcomers;
    Peer m_arriving;  // takes each accept beside a logged-in client until its place is chosen
    bool m_bRunning = false;
    bool m_bLoggedIn = false;
    bool m_bSettingsChanged = false;
    int32_t m_nRefusedPort = 0;         // the unusable port last reported, 0 for none
    uint32_t m_nListenFailedSince = 0;  // tick wait start of the last failed open, 0: none
    std::function<void()> m_fnWake;
    ClientSettings m_currentSettings;
    std::map<std::string, LoginFailures> m_mFailures;
    std::set<std::string> m_sKnownAddresses;  // addresses that have logged in
    // Tick wait starts of the latest failed logins from anywhere, oldest at m_nNextFailure.
    std::array<uint32_t, kGlobalFailureBurst> m_aFailureTimes{};
    size_t m_nNextFailure = 0;
    uint32_t m_nLastThrottledCheck = 0;  // tick wait start of the last login let through
};

}  // namespace lumivo
