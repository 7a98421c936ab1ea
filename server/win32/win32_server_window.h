// LumivoServer on Windows: the server's parts on Winsock notifications and window timers, the
// main window from template 102 with the About entry in its system menu, the About box from
// template 100, the notification icon and the minimized window's icon. What the window decides
// is CServerDlg's; this class gives it the Win32 controls and forwards the window's messages.
//
//     CWin32ServerWindow server(instance, directory, std::move(screen), std::move(injector));
//     if (!server.Start(winsock.Started())) return 1;  // a message box has said why
//     server.RunUntilClosed();                         // Exit, Escape or the close box
//     server.Shutdown();                                // settings saved
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "platform/dialog_window.h"
#include "platform/win32/ui/win32_dialog.h"
#include "platform/win32/ui/win32_message_boxes.h"
#include "platform/win32/ui/win32_tray_icon.h"
#include "platform/win32/win32_stream_socket.h"
#include "platform/win32/win32_tick_clock.h"
#include "platform/win32/win32_timers.h"
#include "server/server_program.h"

namespace lumivo {

class CWin32ServerWindow final : public IDialogWindow {
  public:
    // Serves screen with injector; the settings file lives in configDirectory. title is the
    // title of the start-up message boxes (the program's file name without extension).
    CWin32ServerWindow(HINSTANCE instance, const std::string& configDirectory,
                       std::unique_ptr<IScreenSource> screen,
                       std::unique_ptr<IInputInjector> injector, const std::string& title);
    ~CWin32ServerWindow() override;
    CWin32ServerWindow(const CWin32ServerWindow&) = delete;
    CWin32ServerWindow& operator=(const CWin32ServerWindow&) = delete;

    // Start-up (socket layer checked, server started, settings loaded), then the main window
    // made and set up. False when the program is to end (a message box has said why).
    bool Start(bool socketLayerReady);
    // Runs the main window modally until Exit, Escape or the close box end it.
    void RunUntilClosed();
    // The shutdown steps, once: icon deleted, server stopped, capture freed, settings saved.
    void Shutdown();

    [[nodiscard]] CWin32Dialog& Dialog() { return m_dialog; }
    [[nodiscard]] CServerDlg& Logic() { return m_program.Logic(); }
    [[nodiscard]] ServerConfig& Config() { return m_program.Config(); }
    [[nodiscard]] CWin32TrayIcon& Tray() { return m_tray; }
    [[nodiscard]] HICON Icon() const { return m_hIcon; }

    // IDialogWindow.
    bool IsWindowVisible() override;
    void ShowWindow(bool show) override;
    void RunAboutBox() override;

  private:
    void OnInitDialog();
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result);
    bool PaintMinimized();

    HINSTANCE m_hInstance;
    HICON m_hIcon;       // icon 128 at the system's icon size (window, tray, minimized)
    HICON m_hSmallIcon;  // icon 128 at the small icon size (caption)
    Win32TickClock m_clock;
    Win32SocketHub m_hub;
    Win32SocketFactory m_sockets;
    Win32Timers m_timers;
    CWin32Dialog m_dialog;
    CWin32MessageBoxes m_boxes;
    CWin32TrayIcon m_tray;
    CServerProgram m_program;  // after every part it borrows
    bool m_bStarted = false;
    bool m_bShutDown = false;
};

}  // namespace lumivo
