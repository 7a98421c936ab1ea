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
    if (modifiers & kKeyShift) m_rInjector.KeyEvent(kVkShift, true);
    if (modifiers & kKeyControl) m_rInjector.KeyEvent(kVkControl, true);
    m_rInjector.KeyEvent(key, true);
    m_rInjector.KeyEvent(key, false);
    // Released whether or not they were pressed, so that no modifier is left held.
    m_rInjector.KeyEvent(kVkShift, false);
    m_rInjector.KeyEvent(kVkControl, false);
}

}  // namespace lumivo
