#include "server/server_program.h"

#include <utility>

namespace lumivo {

CServerProgram::CServerProgram(const ServerToolkit& toolkit, const std::string& configDirectory,
                               std::unique_ptr<IScreenSource> screen,
                               std::unique_ptr<IInputInjector> injector, std::string title)
    : m_files(configDirectory),
      m_pScreen(std::move(screen)),
      m_pInjector(std::move(injector)),
      // The operations are made further down; the logic only keeps the reference until then.
      m_logic(ServerDlgParts{m_config, m_operations, toolkit.controls, toolkit.window,
                             toolkit.boxes, toolkit.tray, toolkit.timers}),
      m_imaging(*m_pScreen, *m_pInjector, m_config, toolkit.clock, m_logic),
      m_session(toolkit.sockets, toolkit.clock, toolkit.timers, m_config, m_logic, m_imaging),
      m_operations(m_session, m_imaging),
      m_app(ServerAppParts{m_config, m_files, m_operations, toolkit.tray, toolkit.boxes,
                           std::move(title)}) {
    m_imaging.AttachSession(m_session);
}

}  // namespace lumivo
