// The parts of the server program apart from its toolkit, made and wired together once for
// every toolkit: the server itself (CLumivoServer: settings, imaging, session), its settings
// file slots, the screen and injector it serves, the main window's logic and the start-up
// steps. A toolkit's window owns one,
// lends it its clock, sockets, timers, controls, message boxes and tray icon, and forwards its
// events to Logic().
#pragma once

#include <memory>
#include <string>

#include "platform/dialog_window.h"
#include "platform/input_injector.h"
#include "platform/screen_source.h"
#include "platform/stream_socket.h"
#include "platform/tick_clock.h"
#include "platform/timer_service.h"
#include "server/config_file.h"
#include "server/lumivo_server.h"
#include "server/server_app.h"
#include "server/server_config.h"
#include "server/server_dlg.h"
#include "server/server_encryption.h"

namespace lumivo {

// What a toolkit lends the program; every part must outlive it.
struct ServerToolkit {
    ITickClock& clock;
    ISocketFactory& sockets;
    ITimerService& timers;
    IDialogControls& controls;
    IDialogWindow& window;
    IMessageBoxes& boxes;
    ITrayIcon& tray;
};

class CServerProgram {
  public:
    // configDirectory holds svconfig.cfg; title is that of the start-up message boxes.
    CServerProgram(const ServerToolkit& toolkit, const std::string& configDirectory,
                   std::unique_ptr<IScreenSource> screen, std::unique_ptr<IInputInjector> injector,
                   std::string title);
    CServerProgram(const CServerProgram&) = delete;
    CServerProgram& operator=(const CServerProgram&) = delete;

    [[nodiscard]] ServerConfig& Config() { return m_server.Config(); }
    [[nodiscard]] CFileSlots& Files() { return m_files; }
    [[nodiscard]] CServerDlg& Logic() { return m_logic; }
    [[nodiscard]] CLumivoServer& Server() { return m_server; }
    [[nodiscard]] CServerSession& Session() { return m_server.Session(); }
    // For ServerStartUp and ServerShutdown.
    [[nodiscard]] ServerAppParts& App() { return m_app; }

  private:
    CFileSlots m_files;
    std::unique_ptr<IScreenSource> m_pScreen;
    std::unique_ptr<IInputInjector> m_pInjector;
    CLumivoServer m_server;  // reports to the logic, made next
    CServerEncryptionSetting m_encryption;
    CServerDlg m_logic;
    ServerAppParts m_app;
};

}  // namespace lumivo
