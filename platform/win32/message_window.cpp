#include "platform/win32/message_window.h"

#include <utility>

namespace lumivo {

namespace {

constexpr const char* kClassName = "LumivoMessageWindow";

bool RegisterOnce(WNDPROC procedure) {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = kClassName;
    return RegisterClassA(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

Win32MessageWindow::Win32MessageWindow(Handler handler) : m_handler(std::move(handler)) {
    if (!RegisterOnce(&Win32MessageWindow::WindowProc)) return;
    m_hWnd = CreateWindowExA(0, kClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                             GetModuleHandleA(nullptr), nullptr);
    if (m_hWnd) SetWindowLongPtrA(m_hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

Win32MessageWindow::~Win32MessageWindow() {
    if (m_hWnd == nullptr) return;
    SetWindowLongPtrA(m_hWnd, GWLP_USERDATA, 0);
    DestroyWindow(m_hWnd);
}

LRESULT CALLBACK Win32MessageWindow::WindowProc(HWND hWnd, UINT message, WPARAM wParam,
                                                LPARAM lParam) {
    auto* self = reinterpret_cast<Win32MessageWindow*>(GetWindowLongPtrA(hWnd, GWLP_USERDATA));
    if (self && self->m_handler && self->m_handler(message, wParam, lParam)) return 0;
    return DefWindowProcA(hWnd, message, wParam, lParam);
}

}  // namespace lumivo
