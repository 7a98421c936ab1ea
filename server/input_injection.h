// Replays the client's mouse and key records on the desktop. Mouse buttons are pressed and
// released only on the edges between one applied record and the next. What it pressed and has
// not released yet is kept, so that a session's end can release it: a client that goes in the
// middle of a drag must not leave the desktop's button down.
#pragma once

#include <bitset>
#include <cstdint>

#include "common/messages.h"
#include "platform/input_injector.h"

namespace lumivo {

inline constexpr int kVkShift = 16;    // VK_SHIFT
inline constexpr int kVkControl = 17;  // VK_CONTROL

class CInputInjection {
  public:
    explicit CInputInjection(IInputInjector& injector) : m_rInjector(injector) {}

    // Forgets the buttons held: the last mouse state becomes x 0, y 0, no button (at login).
    void ResetMouseState() { m_lastMouse = MouseInput{}; }
    // Releases every button (left, then right) and key that this object pressed and has not
    // released, and clears the buttons of the last mouse state; nothing happens when nothing
    // is held. Called when a client's session ends, whatever ends it.
    void ReleaseHeld();
    [[nodiscard]] const MouseInput& LastMouseState() const { return m_lastMouse; }

    // Applies a record whose x lies in 0..screenWidth and y in 0..screenHeight (both ends
    // included; compared as unsigned, so negatives are refused): moves the pointer, then
    // presses or releases the left, then the right button where its bit changed. A record out
    // of bounds changes nothing, not even the last mouse state.
    void InjectMouse(const MouseInput& record, int screenWidth, int screenHeight);
    // Types one stroke of the key in the low byte of virtualKey, with Shift (modifier bit 0)
    // and Control (bit 1) pressed around it when asked; both are always released afterwards.
    void InjectKey(const KeyInput& record);

  private:
    // Presses or releases a key through the injector and notes whether it is held.
    void KeyEvent(int key, bool down);

    IInputInjector& m_rInjector;
    MouseInput m_lastMouse;
    std::bitset<256> m_heldKeys;  // by virtual-key code
};

}  // namespace lumivo
