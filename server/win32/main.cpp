// LumivoServer.exe: serves the Windows desktop (GDI capture, mouse and key injection) from the
// main window, for as long as the window is open.
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "common/config_dir.h"
#include "platform/win32/gdi_screen.h"
#include "platform/win32/ui/device_shell.h"
#include "platform/win32/ui/module_resources.h"
#include "platform/win32/win32_input_injector.h"
#include "platform/win32/winsock_session.h"
#include "server/win32/win32_server_window.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE /*previous*/, LPSTR /*commandLine*/,
                   int /*show*/) {
    using namespace lumivo;
    (void)InitPlatformControls();  // the trackbar's class; without it the window cannot open
    const WinsockSession winsock;  // version 1.1, for the whole run
    // The program directory: the program's own folder, lowercased.
    std::string directory = DefaultConfigDirectory();
    std::transform(directory.begin(), directory.end(), directory.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    CWin32ServerWindow server(instance, directory, std::make_unique<GdiScreen>(),
                              std::make_unique<Win32InputInjector>(), ModuleTitle(instance));
    if (!server.Start(winsock.Started())) return 1;
    server.RunUntilClosed();
    server.Shutdown();
    return 0;
}
