#include "platform/win32/win32_input_injector.h"

#include <windows.h>

namespace lumivo {

void Win32InputInjector::SetCursorPos(int x, int y) {
    ::SetCursorPos(x, y);
}

void Win32InputInjector::MouseButtonEvent(MouseButton button, bool down) {
    DWORD flags;
    if (button == MouseButton::kLeft) {
        flags = down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
    } else {
        flags = down ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_RIGHTUP;
    }
    mouse_event(flags, 0, 0, 0, 0);  // no MOUSEEVENTF_MOVE: the pointer stays where it is
}

void Win32InputInjector::KeyEvent(int virtualKey, bool down) {
    keybd_event(static_cast<BYTE>(virtualKey & 0xFF), 0, down ? 0 : KEYEVENTF_KEYUP, 0);
}

}  // namespace lumivo
