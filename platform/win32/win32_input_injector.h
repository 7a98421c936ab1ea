// Input replayed on the desktop with SetCursorPos, mouse_event and keybd_event. The events go
// to whatever window has the input focus, as if the user had made them.
#pragma once

#include "platform/input_injector.h"

namespace lumivo {

class Win32InputInjector final : public IInputInjector {
  public:
    void SetCursorPos(int x, int y) override;
    // mouse_event with the button's down or up flag at the pointer's position.
    void MouseButtonEvent(MouseButton button, bool down) override;
    // keybd_event with scan code 0, flags 0 or KEYEVENTF_KEYUP, extra information 0.
    void KeyEvent(int virtualKey, bool down) override;
};

}  // namespace lumivo
