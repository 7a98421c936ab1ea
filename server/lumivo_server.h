// The server's context: one object that makes and wires a server's parts (the settings record,
// the imaging with its frame pump, the session, and the operations that a window and the
// start-up call), on the screen and injector it serves and the platform services it runs on.
// Every kind of server is one: the window programs (through CServerProgram), the headless
// server, and the servers of tests and benchmarks; tests make as many as they like.
//
//     CLumivoServer server(ServerPlatform{sockets, clock, timers}, screen, injector, status,
//                          observer);
//     ... load server.Config() ...
//     server.StartServing();
//     CTickSchedule ticks(timers, id, [&] { return server.MsUntilDue(); },
//                         [&] { server.FramePumpTimerProc(); });
//     server.SetWakeCallback([&] { ticks.Rearm(); });
//     ticks.Start();
//     ...
//     server.SetWakeCallback({});
//     ticks.Stop();
//     server.StopServing();
// A window does the same steps through Operations() in the order its logic prescribes.
#pragma once

#include "platform/input_injector.h"
#include "platform/screen_source.h"
#include "platform/stream_socket.h"
#include "platform/tick_clock.h"
#include "platform/timer_service.h"
#include "server/frame_pump.h"
#include "server/pump_observer.h"
#include "server/server_config.h"
#include "server/server_imaging.h"
#include "server/server_operations.h"
#include "server/server_session.h"

namespace lumivo {

// The platform services a server runs on; each must outlive the server.
struct ServerPlatform {
    ISocketFactory& sockets;
    ITickClock& clock;
    ITimerService& timers;  // the sockets' frame deadlines, newcomers' and notices' timers
};

class CLumivoServer {
  public:
    // Serves screen with injector; the status texts go to status and the pump's reports to
    // observer. Every reference must outlive the server; status and observer are only used
    // once the server runs (they may be parts of an owner that are made after it). The settings
    // start all zero, as not loaded (a save refuses them), until they are loaded or set.
    CLumivoServer(const ServerPlatform& platform, IScreenSource& screen, IInputInjector& injector,
                  IStatusOutput& status, IPumpObserver& observer);
    CLumivoServer(const CLumivoServer&) = delete;
    CLumivoServer& operator=(const CLumivoServer&) = delete;

    // The start of a run without a window, after the settings are loaded: the server started
    // (the listener opens on the next tick), the capture set up for the settings in force and
    // the pump reset. False when the capture could not be set up; the server runs all the same
    // and the pump tries again for each client.
    bool StartServing();
    // The end of a run without a window: server stopped (connection, newcomers and listener
    // closed), capture freed.
    void StopServing();
    // Procedure of the frame timer: whatever is due now.
    void FramePumpTimerProc() { m_imaging.FramePumpTimerProc(); }
    // When the frame timer has work next (IServerOperations::MsUntilDue).
    [[nodiscard]] uint32_t MsUntilDue() { return m_operations.MsUntilDue(); }
    // The procedure called when a socket event or a change report may have made work due.
    void SetWakeCallback(std::function<void()> wake) {
        m_operations.SetWakeCallback(std::move(wake));
    }

    [[nodiscard]] ServerConfig& Config() { return m_config; }
    [[nodiscard]] CServerImaging& Imaging() { return m_imaging; }
    [[nodiscard]] CServerSession& Session() { return m_session; }
    [[nodiscard]] CFramePump& Pump() { return *m_imaging.Pump(); }
    // The operations of this server, for a window's logic and the start-up.
    [[nodiscard]] IServerOperations& Operations() { return m_operations; }

  private:
    ServerConfig m_config{};
    CServerImaging m_imaging;
    CServerSession m_session;
    CServerOperations m_operations;
};

}  // namespace lumivo
