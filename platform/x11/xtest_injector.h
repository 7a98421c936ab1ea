// Input replayed on the X server through the XTest extension, as if a local pointer and
// keyboard had been used.
#pragma once

#include <set>

#include "platform/input_injector.h"
#include "platform/x11/x11_display.h"

namespace lumivo {

class CXTestInjector final : public IInputInjector {
  public:
    // display must outlive this object.
    explicit CXTestInjector(CX11Display& display);

    // False when the display is not open or has no XTest extension.
    [[nodiscard]] bool IsAvailable() const { return m_bAvailable; }

    // Moves the pointer, clamped to the screen as it is now (0..width-1, 0..height-1).
    void SetCursorPos(int x, int y) override;
    // Left is button 1, right is button 3.
    void MouseButtonEvent(MouseButton button, bool down) override;
    // Presses or releases the key the virtual-key code maps to. A code without a keysym, or a
    // keysym the server's keyboard map has no key for, is skipped. A release is sent only for a
    // key this injector pressed and has not released, so that nothing reaches the desktop that
    // the client did not ask for (the stroke's closing Shift and Control releases included).
    void KeyEvent(int virtualKey, bool down) override;

  private:
    CX11Display& m_rDisplay;
    bool m_bAvailable = false;
    std::set<unsigned> m_held;  // key codes pressed and not released
};

}  // namespace lumivo
