// LumivoMobile on Windows: the client's parts on Winsock notifications and window timers, the
// connect dialog from template 129 and the remote view from template 102 with its DIB back
// buffer. What the dialogs decide is the portable client's (PressConnect, CRemoteView, the
// stylus and key input); this class gives them the Win32 windows and forwards their messages.
//
// On a desktop the view shows the emulated device's screen at its size, the left mouse button
// is the stylus and desktop keys stand in for the D-pad (client/desktop_keys.h); the system
// menu turns the device. A device build (LUMIVO_WINCE) reads the real screen and keys instead.
//
//     CWin32ClientProgram program(instance, directory, title);
//     if (!program.Start(winsock.Started())) return 1;  // a message box has said why
//     program.RunConnectDialog();                       // every session runs inside
//     program.Shutdown();                               // settings saved
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "client/connect_dialog.h"
#include "client/desktop_view.h"
#include "client/emulated_screen.h"
#include "client/lumivo_client.h"
#include "platform/remote_view_window.h"
#include "platform/win32/ui/dib_back_buffer.h"
#include "platform/win32/ui/system_screen_metrics.h"
#include "platform/win32/ui/win32_dialog.h"
#include "platform/win32/ui/win32_message_boxes.h"
#include "platform/win32/win32_stream_socket.h"
#include "platform/win32/win32_tick_clock.h"
#include "platform/win32/win32_timers.h"

namespace lumivo {

class CWin32ClientProgram final : public IRemoteViewRunner, public IRemoteViewWindow {
  public:
    // System-menu command of the remote view that turns the emulated device (desktop only).
    static constexpr int kTurnDeviceCommand = 0x20;

    CWin32ClientProgram(HINSTANCE instance, const std::string& configDirectory,
                        const std::string& title);
    ~CWin32ClientProgram() override;
    CWin32ClientProgram(const CWin32ClientProgram&) = delete;
    CWin32ClientProgram& operator=(const CWin32ClientProgram&) = delete;

    // Start-up after the platform's: with the socket layer not ready an OK box with text 103,
    // then the network-ready flag (on failure "Lumivo net init failed.") and the settings.
    // False when the program is to end.
    bool Start(bool socketLayerReady);
    // Makes the connect dialog; false when it cannot be made. Start calls it.
    bool CreateConnectDialog();
    // Runs the connect dialog modally until Exit or Cancel end it.
    void RunConnectDialog();
    // Disconnect, back buffer released, settings saved; once.
    void Shutdown();

    // IRemoteViewRunner: opens the remote view and runs it until it ends.
    void RunRemoteView() override;
    // IRemoteViewWindow: ends the view as its OK button does.
    void EndView() override;

    // Called once a view has opened, with its window (tests look at it and end it).
    void SetViewOpenedHook(std::function<void(HWND)> hook) { m_viewOpened = std::move(hook); }

    // The view's key filter, which its message loop runs on every queued message: takes key
    // presses and releases for the desktop keys (client/desktop_keys.h) and the server, and
    // leaves Alt+F4 and Alt+Space (close, system menu) and every other message to the loop.
    // True when it took the message.
    bool OnViewKey(const MSG& message);

    [[nodiscard]] CWin32Dialog& ConnectDialog() { return m_connect; }
    [[nodiscard]] CLumivoClient& Client() { return m_client; }
    [[nodiscard]] HWND ViewWindow() const { return m_pView ? m_pView->Handle() : nullptr; }
    [[nodiscard]] CDibBackBuffer& BackBuffer() { return m_backBuffer; }

  private:
    void OnConnectInit();
    void OnViewInit();
    bool OnViewMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result);
    // Sizes the view window so that its client area is the view (desktop).
    void FitViewWindow();
    // Turns the emulated device, fits the window to it and moves the window back into its
    // monitor's work area where it grew past an edge (desktop).
    void TurnTheDevice();
    void SetIcons(HWND window);

    HINSTANCE m_hInstance;
    std::string m_sTitle;
    HICON m_hIcon;
    HICON m_hSmallIcon;
    Win32TickClock m_clock;
    Win32SocketHub m_hub;
    Win32SocketFactory m_sockets;
    Win32Timers m_timers;
    CWin32MessageBoxes m_boxes;
    CDibBackBuffer m_backBuffer;
#ifdef LUMIVO_WINCE
    CSystemScreenMetrics m_screen;
#else
    CEmulatedDeviceScreen m_screen;
#endif
    CLumivoClient m_client;
    CDesktopStylus m_stylus;
    CWin32Dialog m_connect;
    std::unique_ptr<CWin32Dialog> m_pView;
    std::function<void(HWND)> m_viewOpened;
    bool m_bStarted = false;
    bool m_bShutDown = false;
};

}  // namespace lumivo
