// Replays mouse and key input on the desktop.
#pragma once

namespace lumivo {

enum class MouseButton { kLeft, kRight };

class IInputInjector {
public:
    virtual ~IInputInjector() = default;
    // Moves the pointer to an absolute screen position in pixels.
    virtual void SetCursorPos(int x, int y) = 0;
    // Presses or releases a button at the pointer's position.
    virtual void MouseButtonEvent(MouseButton button, bool down) = 0;
    // Presses or releases the key with this Windows virtual-key code (any value 0..255).
    virtual void KeyEvent(int virtualKey, bool down) = 0;
};

}  // namespace lumivo
