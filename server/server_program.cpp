#include "server/server_program.h"

#include <utility>

namespace lumivo {

CServerProgram::CServerProgram(const ServerToolkit& toolkit, const std::string& configDirectory,
                               std::unique_ptr<IScreenSource> screen,
                               std::unique_ptr<IInputInjector> injector, std::string title)
    : m_files(configDirectory),
      m_pScreen(std::move(screen)),
      m_pInjector(std::move(injector)),
      // The logic is made next; the server only keeps the references until it runs.
      m_server(ServerPlatform{toolkit.sockets, toolkit.clock, toolkit.timers}, *m_pScreen,
               *m_pInjector, m_logic, m_logic),
      m_logic(
          ServerDlgParts{m_server.Config(), m_server.Operations(), toolkit.controls, toolkit.window,
                         toolkit.boxes, toolkit.tray, toolkit.timers, toolkit.clock,
                         [&sockets = toolkit.sockets] { return sockets.ReachableAddresses(); }}),
      m_app(ServerAppParts{m_server.Config(), m_files, m_server.Operations(), toolkit.tray,
                           toolkit.boxes, std::move(title)}) {}

}  // namespace lumivo
