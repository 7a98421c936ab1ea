#include "server/input_injection.h"

namespace lumivo {

namespace {

// The button event for one bit whose state differs between the last record and this one.
void ButtonEdge(IInputInjector& injector, MouseButton button, int32_t bit, int32_t now,
                int32_t before) {
    const bool down = (now & bit) != 0;
    if (down != ((before & bit) != 0)) injector.MouseButtonEvent(button, down);
}

}  // namespace

void CInputInjection::InjectMouse(const MouseInput& record, int screenWidth, int screenHeight) {
    if (static_cast<uint32_t>(record.x) > static_cast<uint32_t>(screenWidth) ||
        static_cast<uint32_t>(record.y) > static_cast<uint32_t>(screenHeight)) {
        return;
    }
    m_rInjector.SetCursorPos(record.x, record.y);
    ButtonEdge(m_rInjector, MouseButton::kLeft, kMouseLeft, record.buttons, m_lastMouse.buttons);
    ButtonEdge(m_rInjector, MouseButton::kRight, kMouseRight, record.buttons, m_lastMouse.buttons);
    m_lastMouse = record;
}

void CInputInjection::InjectKey(const KeyInput& record) {
    const int key = record.virtualKey & 0xff;
    const int modifiers = record.modifiers & 0xff;
    if (modifiers & kKeyShift) KeyEvent(kVkShift, true);
    if (modifiers & kKeyControl) KeyEvent(kVkControl, true);
    KeyEvent(key, true);
    KeyEvent(key, false);
    // Released whether or not they were pressed, so that no modifier is left held.
    KeyEvent(kVkShift, false);
    KeyEvent(kVkControl, false);
}

void CInputInjection::ReleaseHeld() {
    if ((m_lastMouse.buttons & kMouseLeft) != 0) {
        m_rInjector.MouseButtonEvent(MouseButton::kLeft, false);
    }
    if ((m_lastMouse.buttons & kMouseRight) != 0) {
        m_rInjector.MouseButtonEvent(MouseButton::kRight, false);
    }
    m_lastMouse.buttons = 0;
    for (size_t key = 0; key < m_heldKeys.size(); ++key) {
        if (m_heldKeys[key]) KeyEvent(static_cast<int>(key), false);
    }
}

void CInputInjection::KeyEvent(int key, bool down) {
    m_rInjector.KeyEvent(key, down);
    m_heldKeys[static_cast<size_t>(key)] = down;
}

}  // namespace lumivo
