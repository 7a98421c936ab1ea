#include "client/win32/win32_client_program.h"

#include "client/desktop_keys.h"
#include "client/key_input.h"
#include "client/stylus_input.h"
#include "client/window_placement.h"
#include "platform/win32/ui/device_shell.h"
#include "platform/win32/ui/module_resources.h"
#include "resources/client_dialogs.h"

namespace lumivo {
namespace {

namespace C = ConnectControl;

bool KeyHeld(int virtualKey) {
    return (GetKeyState(virtualKey) & 0x8000) != 0;
}

#ifndef LUMIVO_WINCE
// Moves hWnd, not resizing it, into the work area (the part the task bar leaves free) of the
// monitor it is on.
void KeepWindowOnItsMonitor(HWND hWnd) {
    RECT frame;
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    const HMONITOR where = MonitorFromWindow(hWnd, MONITOR_DEFAULTTONEAREST);
    if (!GetWindowRect(hWnd, &frame) || !GetMonitorInfoA(where, &monitor)) return;
    const RECT& work = monitor.rcWork;
    const ScreenRect kept = KeepWindowInArea(
        {frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top},
        {work.left, work.top, work.right - work.left, work.bottom - work.top});
    if (kept.x == frame.left && kept.y == frame.top) return;
    SetWindowPos(hWnd, nullptr, kept.x, kept.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}
#endif

// The keyboard's modifiers with a mouse message, as the platform's key flags.
uint32_t StylusKeyFlags(WPARAM wParam) {
    return static_cast<uint32_t>(wParam);
}

}  // namespace

CWin32ClientProgram::CWin32ClientProgram(HINSTANCE instance, const std::string& configDirectory,
                                         const std::string& title)
    : m_hInstance(instance),
      m_sTitle(title),
      m_hIcon(LoadModuleIcon(instance, kClientIconId, false)),
      m_hSmallIcon(LoadModuleIcon(instance, kClientIconId, true)),
      m_sockets(m_hub),
      m_boxes(
          [this] {
              if (m_pView && m_pView->Handle() != nullptr) return m_pView->Handle();
              return m_connect.Handle();
          },
          title),
      m_client(ClientPlatform{m_sockets, m_clock, m_timers, m_boxes, m_backBuffer, m_screen},
               configDirectory),
      m_stylus(m_client),
      m_connect(instance, kClientConnectDialogId) {
    // A server that floods the client with data holds no deadline back.
    m_hub.SetAfterEachMessage([this] { m_timers.RunDue(); });
    m_connect.SetInitHandler([this] { OnConnectInit(); });
    m_connect.SetCommandHandler([this](int id) {
        if (id != C::kConnect) return false;  // Exit and Cancel end the dialog
        ConnectFields fields;
        fields.address = m_connect.GetItemText(C::kAddress);
        fields.port = m_connect.GetItemText(C::kPort);
        fields.password = m_connect.GetItemText(C::kPassword);
        fields.encrypt = m_connect.IsButtonChecked(C::kEncrypt);
        PressConnect(m_client, fields, *this);
        return true;
    });
}

CWin32ClientProgram::~CWin32ClientProgram() {
    Shutdown();
    m_hub.SetAfterEachMessage({});
}

bool CWin32ClientProgram::Start(bool socketLayerReady) {
    if (!socketLayerReady) {
        m_boxes.ShowMessage(LoadModuleString(m_hInstance, kClientSocketsFailedTextId));
        return false;
    }
    if (!m_client.StartUp()) {
        m_boxes.ShowMessage("Lumivo net init failed.");
        return false;
    }
    m_bStarted = true;
    if (!CreateConnectDialog()) {
        m_boxes.ShowMessage("The window of LumivoMobile could not be made.");
        return false;
    }
    return true;
}

bool CWin32ClientProgram::CreateConnectDialog() {
    return m_connect.Create(nullptr);
}

void CWin32ClientProgram::RunConnectDialog() {
    if (m_connect.Handle() != nullptr) m_connect.RunModal();
}

void CWin32ClientProgram::Shutdown() {
    if (!m_bStarted || m_bShutDown) return;
    m_bShutDown = true;
    m_client.ShutDown();
    m_connect.Destroy();
}

void CWin32ClientProgram::SetIcons(HWND window) {
    SendMessageA(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessageA(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hSmallIcon));
}

void CWin32ClientProgram::OnConnectInit() {
    const HWND hWnd = m_connect.Handle();
    PrepareDeviceDialog(hWnd);
    SetIcons(hWnd);
    const ConnectFields fields = ConnectFieldsFromConfig(m_client.Config());
    m_connect.SetItemText(C::kAddress, fields.address);
    m_connect.SetItemText(C::kPort, fields.port);
    m_connect.SetItemText(C::kPassword, fields.password);
}

void CWin32ClientProgram::RunRemoteView() {
    m_pView = std::make_unique<CWin32Dialog>(m_hInstance, kClientViewDialogId);
    m_pView->SetInitHandler([this] { OnViewInit(); });
    m_pView->SetMessageHook([this](UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) {
        return OnViewMessage(message, wParam, lParam, result);
    });
    m_pView->SetPreTranslate([this](const MSG& message) { return OnViewKey(message); });
    m_pView->SetCommandHandler([this](int id) {
        if (id != CRemoteView::kConnectCommand) return false;  // OK and Cancel end the view
        m_client.View().OnCommand(id);
        return true;
    });
    if (m_pView->Create(m_connect.Handle())) {
        if (m_viewOpened) m_viewOpened(m_pView->Handle());
        m_pView->RunModal();
    }
    m_stylus.Cancel();
    m_client.View().OnViewEnded();
    m_backBuffer.SetWindow(nullptr);
    m_pView.reset();
}

void CWin32ClientProgram::EndView() {
    if (m_pView) m_pView->End(IDOK);
}

void CWin32ClientProgram::OnViewInit() {
    const HWND hWnd = m_pView->Handle();
    PrepareDeviceDialog(hWnd);
#ifndef LUMIVO_WINCE
    const HMENU menu = GetSystemMenu(hWnd, FALSE);
    if (menu != nullptr) {
        AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
        AppendMenuA(menu, MF_STRING, kTurnDeviceCommand, "&Turn the device");
    }
#endif
    SetIcons(hWnd);
    m_backBuffer.SetWindow(hWnd);
    m_client.View().OnInitDialog(*this);
    FitViewWindow();
}

void CWin32ClientProgram::FitViewWindow() {
#ifndef LUMIVO_WINCE
    const HWND hWnd = m_pView->Handle();
    const ViewState& view = m_client.State().view;
    RECT frame{0, 0, view.viewWidth, view.viewHeight};
    AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongA(hWnd, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongA(hWnd, GWL_EXSTYLE)));
    SetWindowPos(hWnd, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    InvalidateRect(hWnd, nullptr, TRUE);
#endif
}

void CWin32ClientProgram::TurnTheDevice() {
#ifndef LUMIVO_WINCE
    m_stylus.Cancel();
    TurnDevice(m_client, m_screen, !m_screen.IsPortrait());
    FitViewWindow();
    KeepWindowOnItsMonitor(m_pView->Handle());
#endif
}

bool CWin32ClientProgram::OnViewMessage(UINT message, WPARAM wParam, LPARAM lParam,
                                        INT_PTR& result) {
    const int32_t x = static_cast<int16_t>(LOWORD(lParam));
    const int32_t y = static_cast<int16_t>(HIWORD(lParam));
    const uint32_t flags = StylusKeyFlags(wParam);
    result = 0;
    switch (message) {
        case WM_SIZE:
            m_client.View().OnSize();
            return true;
        case WM_PAINT:
            if (!m_client.View().OnPaint()) return false;
            ValidateRect(m_pView->Handle(), nullptr);  // drawn by the back buffer's copy
            return true;
#ifdef LUMIVO_WINCE
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            return StylusDown(m_client, flags, x, y);
        case WM_LBUTTONUP:
            return StylusUp(m_client, flags, x, y);
        case WM_MOUSEMOVE:
            return StylusMove(m_client, flags, x, y);
#else
        // The left button is the stylus; the window keeps the mouse while it is down, so that
        // the release always reaches the server. The view's class asks for double clicks, whose
        // second press comes as WM_LBUTTONDBLCLK: it is a press like the first, so that the
        // desktop sees both clicks and makes its own double click of them.
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            SetCapture(m_pView->Handle());
            m_stylus.LeftDown(x, y, (flags & MK_CONTROL) != 0, (flags & MK_SHIFT) != 0);
            return true;
        case WM_LBUTTONUP:
            m_stylus.LeftUp(x, y, (flags & MK_CONTROL) != 0, (flags & MK_SHIFT) != 0);
            ReleaseCapture();
            return true;
        case WM_MOUSEMOVE:
            if ((flags & MK_LBUTTON) == 0) return false;
            m_stylus.LeftMove(x, y, (flags & MK_CONTROL) != 0, (flags & MK_SHIFT) != 0);
            return true;
        case WM_CAPTURECHANGED:
            m_stylus.Cancel();
            return true;
        case WM_SYSCOMMAND:
            if ((wParam & 0xFFF0) != kTurnDeviceCommand) return false;
            TurnTheDevice();
            return true;
#endif
        case WM_KEYDOWN:
        case WM_KEYUP:
            return true;  // taken before, in the message loop
        default:
            return false;
    }
}

bool CWin32ClientProgram::OnViewKey(const MSG& message) {
    const bool down = message.message == WM_KEYDOWN || message.message == WM_SYSKEYDOWN;
    const bool up = message.message == WM_KEYUP || message.message == WM_SYSKEYUP;
    if (!down && !up) return false;
    const uint32_t vk = static_cast<uint32_t>(message.wParam);
    // The context code says Alt is held, but not while Control is held too: Ctrl+Alt
    // combinations come as plain key messages.
    const bool alt = (message.lParam & (1 << 29)) != 0 || KeyHeld(VK_MENU);
    // Alt+F4 still closes the view and Alt+Space still opens its system menu (with the turn of
    // the device): keys pressed with Alt are not sent anyway.
    if (alt && (vk == VK_F4 || vk == VK_SPACE)) return false;
    if (up) return true;  // releases are neither kept nor sent
    if (vk >= 256) return true;
#ifdef LUMIVO_WINCE
    KeyMessage key{true, vk, static_cast<uint32_t>(message.time), KeyHeld(VK_CONTROL),
                   KeyHeld(VK_SHIFT)};
    (void)PreTranslateMessage(m_client.State().input, key);
#else
    DesktopKeyPress press;
    press.virtualKey = vk;
    // Keypad keys come without the extended-key bit (the separate arrows have it); its digits
    // carry their own codes.
    const bool extended = (message.lParam & (1 << 24)) != 0;
    press.keypad = (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) ||
                   (!extended && ((vk >= VK_LEFT && vk <= VK_DOWN) || vk == VK_CLEAR));
    press.alt = alt;
    press.control = KeyHeld(VK_CONTROL);
    press.shift = KeyHeld(VK_SHIFT);
    press.time = static_cast<uint32_t>(message.time);
    if (DesktopKeyViewCommand(press) == DesktopViewCommand::kTurnDevice) {
        TurnTheDevice();
        return true;
    }
    PressDesktopKey(m_client.State().input, press);
#endif
    return true;
}

}  // namespace lumivo
