#include "server/server_app.h"

#include "resources/server_dialogs.h"

namespace lumivo {

bool ServerStartUp(ServerAppParts& parts, bool socketLayerReady) {
    if (!socketLayerReady) {
        parts.boxes.ShowMessageBox(
            std::string(FindString(ServerStringTable(), kServerSocketsFailedTextId)), parts.title,
            MessageBoxButtons::Ok, MessageBoxIcon::Plain);
        return false;
    }
    parts.files.Clear();
    if (!parts.server.StartServer()) {
        parts.boxes.ShowMessageBox("Lumivo network initialization failed.", parts.title,
                                   MessageBoxButtons::Ok, MessageBoxIcon::Plain);
        return false;
    }
    LoadServerConfig(parts.config, parts.files);
    return true;
}

void ServerShutdown(ServerAppParts& parts) {
    parts.tray.Delete();
    parts.server.StopServer();
    parts.server.FreeCaptureSurfaces();
    SaveServerConfig(parts.config, parts.files);
}

}  // namespace lumivo
