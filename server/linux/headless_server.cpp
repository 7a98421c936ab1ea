#include "server/linux/headless_server.h"

namespace lumivo {

CHeadlessServer::CHeadlessServer(const std::string& configDirectory,
                                 std::unique_ptr<IScreenSource> screen,
                                 std::unique_ptr<IInputInjector> injector, std::ostream& out,
                                 uint32_t listenAddress)
    : m_sockets(listenAddress),
      m_status(out),
      m_files(configDirectory),
      m_config(MakeDefaultServerConfig()),
      m_pScreen(std::move(screen)),
      m_pInjector(std::move(injector)),
      m_imaging(*m_pScreen, *m_pInjector, m_config, m_clock, m_window),
      m_session(m_sockets, m_clock, m_timers, m_config, m_status, m_imaging) {
    m_imaging.AttachSession(m_session);
}

void CHeadlessServer::Start() {
    // The order of a windowed start: server, settings, then what the window's set-up does.
    m_session.StartServer();
    m_files.Clear();
    const std::string note = LoadServerConfig(m_config, m_files);
    if (!note.empty()) m_status.SetStatusText(note);
    // Without a window to stay open, the server keeps serving instead of stopping here: the
    // frame pump sets the capture up again for every client until the screen can be read.
    if (!m_imaging.CreateCaptureSurfaces()) {
        m_status.SetStatusText("Could not create a render context for desktop capture.");
    }
    m_imaging.ResetFramePump();
    m_timers.SetTimer(kFrameTimerId, kFrameTimerMs, [this] { m_imaging.FramePumpTimerProc(); });
    // An unusable port is reported by the session on the first tick instead.
    if (m_config.port <= CServerSession::kMaxListenPort) m_status.SetStatusText("Listening.");
}

void CHeadlessServer::Shutdown() {
    m_timers.KillTimer(kFrameTimerId);
    m_session.StopServer();
    m_imaging.FreeCaptureSurfaces();
    SaveServerConfig(m_config, m_files);
}

}  // namespace lumivo
