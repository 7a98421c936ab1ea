// LumivoServer without a window: the server's parts wired to Qt's event loop, status texts on
// standard output, and an orderly shutdown that saves the settings.
#pragma once

#include <iostream>
#include <memory>
#include <string>

#include "common/printable_line.h"
#include "platform/input_injector.h"
#include "platform/qt/qt_stream_socket.h"
#include "platform/qt/qt_tick_clock.h"
#include "platform/qt/qt_timers.h"
#include "platform/screen_source.h"
#include "server/config_file.h"
#include "server/listener_status.h"
#include "server/lumivo_server.h"
#include "server/pump_observer.h"
#include "server/run_settings.h"
#include "server/server_config.h"
#include "server/server_encryption.h"
#include "server/tick_schedule.h"

namespace lumivo {

// Each status text becomes one line on an output stream, control characters shown as '?' (a
// drop text may come from a peer that has not logged in).
class CLineStatusOutput final : public IStatusOutput {
  public:
    explicit CLineStatusOutput(std::ostream& out) : m_rOut(out) {}
    void SetStatusText(const std::string& text) override {
        m_rOut << PrintableLine(text) << std::endl;
    }

  private:
    std::ostream& m_rOut;
};

class CHeadlessServer {
  public:
    // Timer of the frame pump, armed for its next work only.
    static constexpr int kFrameTimerId = 1;

    // Takes the screen and injector it serves and the settings given for this run only; the
    // QCoreApplication must exist. The listener binds listenAddress (IPv4, host byte order;
    // every local address by default).
    CHeadlessServer(const std::string& configDirectory, std::unique_ptr<IScreenSource> screen,
                    std::unique_ptr<IInputInjector> injector, std::ostream& out,
                    const ServerRunSettings& runSettings = {},
                    uint32_t listenAddress = QtStreamSocket::kAnyAddress);
    ~CHeadlessServer();
    CHeadlessServer(const CHeadlessServer&) = delete;
    CHeadlessServer& operator=(const CHeadlessServer&) = delete;

    // Starts the server, loads the settings and lays the run's settings over them, sets up the
    // capture and starts the timer. "Listening." (or "Could not listen on port N.") follows on
    // the tick that opens the listener or fails to.
    void Start();
    // Stops the session and the capture and saves the settings as they were loaded.
    void Shutdown();

  private:
    // The server's identity and whether encryption is required, with what they have to tell.
    void StartEncryption();

    ServerRunSettings m_runSettings;
    QtTickClock m_clock;
    QtSocketFactory m_sockets;
    QtTimers m_timers;
    CLineStatusOutput m_status;
    CNoPumpReports m_pumpReports;  // no data-rate box to fill
    CFileSlots m_files;
    ServerConfig m_stored;  // as loaded; the server's own settings are those in force for the run
    std::unique_ptr<IScreenSource> m_pScreen;
    std::unique_ptr<IInputInjector> m_pInjector;
    CLumivoServer m_server;
    CServerEncryptionSetting m_encryption;
    CListenerStatus m_listenerStatus;
    CTickSchedule m_frameTicks;  // runs the frame timer only when the server has work
};

}  // namespace lumivo
