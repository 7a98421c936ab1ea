#include "server/win32/win32_server_window.h"

#include "platform/win32/ui/module_resources.h"
#include "resources/server_dialogs.h"

namespace lumivo {

CWin32ServerWindow::CWin32ServerWindow(HINSTANCE instance, const std::string& configDirectory,
                                       std::unique_ptr<IScreenSource> screen,
                                       std::unique_ptr<IInputInjector> injector,
                                       const std::string& title)
    : m_hInstance(instance),
      m_hIcon(LoadModuleIcon(instance, kServerIconId, false)),
      m_hSmallIcon(LoadModuleIcon(instance, kServerIconId, true)),
      m_sockets(m_hub),
      m_dialog(instance, kServerMainDialogId),
      m_boxes([this] { return m_dialog.Handle(); }, title),
      m_tray(nullptr, m_hIcon, "Lumivo Server"),
      m_program(ServerToolkit{m_clock, m_sockets, m_timers, m_dialog, *this, m_boxes, m_tray},
                configDirectory, std::move(screen), std::move(injector), title) {
    // Frames and deadlines stay on time while strangers' connections keep the queue full.
    m_hub.SetAfterEachMessage([this] { m_timers.RunDue(); });
    m_dialog.SetInitHandler([this] { OnInitDialog(); });
    m_dialog.SetMessageHook([this](UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) {
        return OnMessage(message, wParam, lParam, result);
    });
    m_dialog.SetCommandHandler([this](int id) {
        if (id != ServerControl::kApply) return false;  // Exit and Cancel end the run
        m_program.Logic().OnApply();
        return true;
    });
}

CWin32ServerWindow::~CWin32ServerWindow() {
    Shutdown();
    m_hub.SetAfterEachMessage({});
}

bool CWin32ServerWindow::Start(bool socketLayerReady) {
    if (!ServerStartUp(m_program.App(), socketLayerReady)) return false;
    m_bStarted = true;
    if (!m_dialog.Create(nullptr)) {
        m_boxes.ShowMessage("The window of LumivoServer could not be made.");
        return false;
    }
    // The dialog manager shows a visible template once its set-up has returned, also when the
    // set-up hid it behind the tray icon.
    if (m_program.Logic().IsHiddenInTray()) ::ShowWindow(m_dialog.Handle(), SW_HIDE);
    return true;
}

void CWin32ServerWindow::RunUntilClosed() {
    if (m_dialog.Handle() == nullptr) return;
    m_dialog.RunModal();
    // No tick may show the closed window again before the shutdown.
    m_program.Logic().StopFrameTimer();
}

void CWin32ServerWindow::Shutdown() {
    if (!m_bStarted || m_bShutDown) return;
    m_bShutDown = true;
    m_program.Logic().StopFrameTimer();
    ServerShutdown(m_program.App());
    m_dialog.Destroy();
}

void CWin32ServerWindow::OnInitDialog() {
    const HWND hWnd = m_dialog.Handle();
    // The About entry at the end of the system menu, when the string table has its text.
    const std::string about = LoadModuleString(m_hInstance, kServerAboutMenuTextId);
    const HMENU menu = GetSystemMenu(hWnd, FALSE);
    if (menu != nullptr) {
        // The window has a fixed size: its menu offers neither Maximize nor Size (greyed ones
        // that do nothing).
        DeleteMenu(menu, SC_MAXIMIZE, MF_BYCOMMAND);
        DeleteMenu(menu, SC_SIZE, MF_BYCOMMAND);
    }
    if (!about.empty() && menu != nullptr) {
        AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
        AppendMenuA(menu, MF_STRING, CServerDlg::kAboutCommandId, about.c_str());
    }
    SendMessageA(hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessageA(hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hSmallIcon));
    // The icon's callbacks go to this window.
    m_tray.SetOwner(hWnd);
    (void)m_program.Logic().OnInitDialog();  // a failure keeps the window open and empty
}

bool CWin32ServerWindow::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) {
    switch (message) {
        case WM_SYSCOMMAND:
            if (!m_program.Logic().OnSysCommand(static_cast<int>(wParam))) return false;
            result = 0;
            return true;
        case WM_PAINT:
            return PaintMinimized();
        case WM_QUERYDRAGICON:
            result = reinterpret_cast<INT_PTR>(m_hIcon);
            return true;
        case WM_SHOWWINDOW:
            // Shown or hidden by any means: the next tick keeps the tray rule (and the data-rate
            // box's refresh follows the visibility).
            m_program.Logic().OnVisibilityChanged();
            return false;
        case CWin32TrayIcon::kCallbackMessage:
            m_program.Logic().OnTrayCallback(static_cast<unsigned>(lParam));
            result = 0;
            return true;
        default:
            if (message == CWin32TrayIcon::ShellRestartedMessage()) {
                m_tray.OnShellRestarted();
                return true;
            }
            return false;
    }
}

bool CWin32ServerWindow::PaintMinimized() {
    const HWND hWnd = m_dialog.Handle();
    if (!IsIconic(hWnd)) return false;  // the dialog paints itself
    PAINTSTRUCT paint;
    const HDC dc = BeginPaint(hWnd, &paint);
    SendMessageA(hWnd, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    RECT client;
    GetClientRect(hWnd, &client);
    const int iconWidth = GetSystemMetrics(SM_CXICON);
    const int iconHeight = GetSystemMetrics(SM_CYICON);
    DrawIcon(dc, (client.right - client.left - iconWidth + 1) / 2,
             (client.bottom - client.top - iconHeight + 1) / 2, m_hIcon);
    EndPaint(hWnd, &paint);
    return true;
}

bool CWin32ServerWindow::IsWindowVisible() {
    return m_dialog.Handle() != nullptr && ::IsWindowVisible(m_dialog.Handle()) != FALSE;
}

void CWin32ServerWindow::ShowWindow(bool show) {
    const HWND hWnd = m_dialog.Handle();
    if (hWnd == nullptr) return;
    ::ShowWindow(hWnd, show ? SW_SHOW : SW_HIDE);
    if (show) SetForegroundWindow(hWnd);
}

void CWin32ServerWindow::RunAboutBox() {
    CWin32Dialog about(m_hInstance, kServerAboutDialogId);
    if (!about.Create(m_dialog.Handle())) return;
    SendMessageA(about.Handle(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessageA(about.Handle(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hSmallIcon));
    about.RunModal();
}

}  // namespace lumivo
