// The server program's start-up and shutdown around its main window, apart from any toolkit.
//     if (!ServerStartUp(parts, socketLayerReady)) return;   // a box has said why
//     ... open the main window (CServerDlg::OnInitDialog) and run until it closes ...
//     ServerShutdown(parts);
#pragma once

#include <string>

#include "platform/message_box.h"
#include "platform/tray_icon.h"
#include "server/config_file.h"
#include "server/server_config.h"
#include "server/server_operations.h"

namespace lumivo {

struct ServerAppParts {
    ServerConfig& config;
    CFileSlots& files;  // made for the program directory
    IServerOperations& server;
    ITrayIcon& tray;
    IMessageBoxes& boxes;
    std::string title;  // of start-up message boxes: the program's file name
};

// The steps before the main window: with the socket layer not ready, an OK box with text 103;
// then the file slots cleared, StartServer (on failure an OK box "Lumivo network
// initialization failed."), LoadServerConfig. False when the program is to end.
bool ServerStartUp(ServerAppParts& parts, bool socketLayerReady);

// The steps after the main window has closed: tray icon deleted (also when never added),
// StopServer, FreeCaptureSurfaces, SaveServerConfig.
void ServerShutdown(ServerAppParts& parts);

}  // namespace lumivo
