#include "server/lumivo_server.h"

namespace lumivo {

CLumivoServer::CLumivoServer(const ServerPlatform& platform, IScreenSource& screen,
                             IInputInjector& injector, IStatusOutput& status,
                             IPumpObserver& observer)
    : m_imaging(screen, injector, m_config, platform.clock, observer),
      m_session(platform.sockets, platform.clock, platform.timers, m_config, status, m_imaging),
      m_operations(m_session, m_imaging) {
    m_imaging.AttachSession(m_session);
}

bool CLumivoServer::StartServing() {
    (void)m_session.StartServer();  // only sets the running flag
    const bool captureReady = m_imaging.CreateCaptureSurfaces();
    m_imaging.ResetFramePump();
    return captureReady;
}

void CLumivoServer::StopServing() {
    m_session.StopServer();
    m_imaging.FreeCaptureSurfaces();
}

}  // namespace lumivo
