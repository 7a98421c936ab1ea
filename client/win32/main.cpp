// LumivoMobile.exe: the connect dialog, and the remote view of a Lumivo server for each
// session started from it.
#include <windows.h>

#include "client/win32/win32_client_program.h"
#include "common/config_dir.h"
#include "platform/win32/ui/device_shell.h"
#include "platform/win32/ui/module_resources.h"
#include "platform/win32/winsock_session.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE /*previous*/, LPSTR /*commandLine*/,
                   int /*show*/) {
    using namespace lumivo;
    (void)InitPlatformControls();  // the device shell's controls first, on the device
    const WinsockSession winsock;  // version 1.1, for the whole run
    // The program directory: the program's own folder, its case unchanged.
    CWin32ClientProgram program(instance, DefaultConfigDirectory(), ModuleTitle(instance));
    if (!program.Start(winsock.Started())) return 1;
    program.RunConnectDialog();
    program.Shutdown();
    return 0;
}
