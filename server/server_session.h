// The server's session: the listener and connection sockets, the login, the dispatcher of every
// message a client sends, and the state the other server parts read (running, logged in, the
// client's current settings).
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "common/lumivo_socket.h"
#include "common/messages.h"
#include "platform/stream_socket.h"
#include "platform/tick_clock.h"
#include "platform/timer_service.h"
#include "server/server_config.h"

namespace lumivo {

// Where the server's status texts go: the window's status line, or a line on standard output.
class IStatusOutput {
  public:
    virtual ~IStatusOutput() = default;
    // Replaces the whole status text.
    virtual void SetStatusText(const std::string& text) = 0;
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
    virtual void InjectMouse(const MouseInput& record) = 0;
    virtual void InjectKey(const KeyInput& record) = 0;
};

class CServerSession final : public ILumivoSocketHandler {
  public:
    // Failed logins from one address in a row before that address is refused for a while.
    static constexpr int kMaxFailedLogins = 5;
    static constexpr uint32_t kLoginLockoutMs = 10000;
    // The stored port reaches 1073741824; TCP ports end at 65535.
    static constexpr int32_t kMaxListenPort = 65535;
    // Ids of the sockets' frame-deadline timers in the timer service (the frame pump has 1).
    static constexpr int kListenerTimerId = 100;
    static constexpr int kConnectionTimerId = 101;

    // Every service must outlive the session.
    CServerSession(ISocketFactory& sockets, ITickClock& clock, ITimerService& timers,
                   const ServerConfig& config, IStatusOutput& status, ISessionServices& services);

    // Sets the running flag.
    bool StartServer();
    // Closes the connection and the listener; clears the running and logged-in flags.
    void StopServer();
    // Opens the listener at port when running, nobody is logged in and none is open. A port
    // above kMaxListenPort is never opened; the status output says so once per start.
    void EnsureListening(int32_t port);
    // Sends one frame to the logged-in client; nothing when there is none.
    void SendToClient(const void* payload, int32_t type, int32_t length);

    [[nodiscard]] bool IsRunning() const { return m_bRunning; }
    [[nodiscard]] bool IsLoggedIn() const { return m_bLoggedIn; }
    [[nodiscard]] const ClientSettings& CurrentSettings() const { return m_currentSettings; }
    // A new current settings record waits for the frame pump, which takes it over.
    [[nodiscard]] bool SettingsChanged() const { return m_bSettingsChanged; }
    void ClearSettingsChanged() { m_bSettingsChanged = false; }
    // Bytes of every frame sent since the last call, and the count starts again at 0 (the data
    // rate); SentBytes reads the count without resetting it.
    int32_t TakeSentBytes() { return m_connection.TakeSentBytes(); }
    [[nodiscard]] int32_t SentBytes() const { return m_connection.SentBytes(); }

    CLumivoSocket& Listener() { return m_listener; }
    CLumivoSocket& Connection() { return m_connection; }

    // Socket events.
    void OnMessage(CLumivoSocket& socket, int32_t type, int32_t length,
                   const uint8_t* payload) override;
    void OnAccept(CLumivoSocket& socket, int error) override;
    void OnClose(CLumivoSocket& socket, int error) override;
    void OnTimeout(CLumivoSocket& socket) override;
    void OnStreamFault(CLumivoSocket& socket, const std::string& text) override;

  private:
    void DropClient();
    void Login(const uint8_t* payload);
    void RefuseLogin(const char* text);
    [[nodiscard]] bool IsLockedOut(const std::string& address, uint32_t now) const;

    struct LoginFailures {
        int count = 0;
        uint32_t lockedSince = 0;  // tick wait start of the lockout, 0 when not locked
    };

    ITickClock& m_rClock;
    const ServerConfig& m_rConfig;
    IStatusOutput& m_rStatus;
    ISessionServices& m_rServices;
    CLumivoSocket m_listener;
    CLumivoSocket m_connection;
    bool m_bRunning = false;
    bool m_bLoggedIn = false;
    bool m_bSettingsChanged = false;
    int32_t m_nRefusedPort = 0;  // the unusable port last reported, 0 for none
    ClientSettings m_currentSettings;
    std::string m_sPeerAddress;  // address of the client on the connection socket
    std::map<std::string, LoginFailures> m_mFailures;
};

}  // namespace lumivo
