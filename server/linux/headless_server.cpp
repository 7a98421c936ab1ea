#include "server/linux/headless_server.h"

namespace lumivo {

CHeadlessServer::CHeadlessServer(const std::string& configDirectory,
                                 std::unique_ptr<IScreenSource> screen,
                                 std::unique_ptr<IInputInjector> injector, std::ostream& out,
                                 const ServerRunSettings& runSettings, uint32_t listenAddress)
    : m_runSettings(runSettings),
      m_sockets(listenAddress),
      m_status(out),
      m_files(configDirectory),
      m_config(MakeDefaultServerConfig()),
      m_stored(m_config),
      m_pScreen(std::move(screen)),
      m_pInjector(std::move(injector)),
      m_imaging(*m_pScreen, *m_pInjector, m_config, m_clock, m_window),
      m_session(m_sockets, m_clock, m_timers, m_config, m_status, m_imaging),
      m_operations(m_session, m_imaging),
      m_listenerStatus(m_status) {
    m_imaging.AttachSession(m_session);
}

void CHeadlessServer::Start() {
    // The order of a windowed start: server, settings, then what the window's set-up does.
    m_session.StartServer();
    m_files.Clear();
    const std::string note = LoadServerConfig(m_config, m_files);
    if (!note.empty()) m_status.SetStatusText(note);
    m_stored = m_config;  // what shutdown saves: the command line's settings are for this run
    ApplyRunSettings(m_runSettings, m_config);
    // Without a window to stay open, the server keeps serving instead of stopping here: the
    // frame pump sets the capture up again for every client until the screen can be read.
    if (!m_imaging.CreateCaptureSurfaces()) {
        m_status.SetStatusText("Could not create a render context for desktop capture.");
    }
    m_imaging.ResetFramePump();
    m_listenerStatus.Restart();
    m_timers.SetTimer(kFrameTimerId, kFrameTimerMs, [this] {
        m_operations.FramePumpTimerProc();
        m_listenerStatus.Report(m_operations, m_config.port);
    });
}

void CHeadlessServer::Shutdown() {
    m_timers.KillTimer(kFrameTimerId);
    m_session.StopServer();
    m_imaging.FreeCaptureSurfaces();
    SaveServerConfig(m_stored, m_files);
}

}  // namespace lumivo
