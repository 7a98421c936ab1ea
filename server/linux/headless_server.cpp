#include "server/linux/headless_server.h"

#include "server/phone_address.h"

namespace lumivo {

CHeadlessServer::CHeadlessServer(const std::string& configDirectory,
                                 std::unique_ptr<IScreenSource> screen,
                                 std::unique_ptr<IInputInjector> injector, std::ostream& out,
                                 const ServerRunSettings& runSettings, uint32_t listenAddress)
    : m_runSettings(runSettings),
      m_sockets(listenAddress),
      m_status(out),
      m_files(configDirectory),
      m_stored(MakeDefaultServerConfig()),
      m_pScreen(std::move(screen)),
      m_pInjector(std::move(injector)),
      m_server(ServerPlatform{m_sockets, m_clock, m_timers}, *m_pScreen, *m_pInjector, m_status,
               m_pumpReports),
      m_listenerStatus(m_status),
      m_frameTicks(
          m_timers, m_clock, kFrameTimerId, [this] { return m_server.MsUntilDue(); },
          [this] {
              m_server.FramePumpTimerProc();
              const int32_t port = m_server.Config().port;
              if (!m_listenerStatus.Report(m_server.Operations(), port)) return;
              const std::string phone = PhoneAddressLine(m_sockets.ReachableAddresses(), port);
              if (!phone.empty()) m_status.SetStatusText(phone);
          }) {
    m_server.Config() = m_stored;
}

CHeadlessServer::~CHeadlessServer() {
    m_server.SetWakeCallback({});  // the schedule goes first
}

void CHeadlessServer::Start() {
    // The order of a windowed start: settings, then what the window's set-up does.
    m_files.Clear();
    ServerConfig& config = m_server.Config();
    const std::string note = LoadServerConfig(config, m_files);
    if (!note.empty()) m_status.SetStatusText(note);
    m_stored = config;  // what shutdown saves: the command line's settings are for this run
    ApplyRunSettings(m_runSettings, config);
    // Without a window to stay open, the server keeps serving instead of stopping here: the
    // frame pump sets the capture up again for every client until the screen can be read.
    if (!m_server.StartServing()) {
        m_status.SetStatusText("Could not create a render context for desktop capture.");
    }
    m_listenerStatus.Restart();
    m_server.SetWakeCallback([this] { m_frameTicks.Rearm(); });
    m_frameTicks.Start();
}

void CHeadlessServer::Shutdown() {
    m_frameTicks.Stop();
    m_server.SetWakeCallback({});
    m_server.StopServing();
    SaveServerConfig(m_stored, m_files);
}

}  // namespace lumivo
