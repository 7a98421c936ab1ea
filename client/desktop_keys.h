// A desktop keyboard in place of the device's keys. The device reports a D-pad arrow as the
// arrow's code followed by the D-pad code (132), and the D-pad's action press as the action code
// (134) followed by Return. A desktop has no such keys, so these stand in for them:
//   D-pad arrows   Alt + an arrow key, or the numeric keypad's arrows (8, 4, 6, 2)
//   action press   Alt + Enter, or the numeric keypad's 5
// Control held with a D-pad arrow zooms, as on the device; Ctrl+Alt+Page Up / Page Down are the
// same zoom in / out, for keyboards without a keypad: window managers take Ctrl+Alt+Up/Down
// (workspaces), none takes these, and Page keys with Alt are never typed keys for the server.
// Ctrl+Alt+Insert turns the emulated device (Alt+Space opens the window manager's menu on most
// desktops, and Ctrl+Alt+Home/End move windows between workspaces on some).
// Every other key is forwarded as the device would forward it. Alt itself, and other keys pressed
// with Alt, are not forwarded: the key record carries only Shift and Control, so the server could
// not press them as typed.
#pragma once

#include <cstdint>
#include <vector>

#include "client/key_input.h"

namespace lumivo {

// Virtual-key codes of the desktop keys the rules above read.
inline constexpr uint32_t kVkClear = 12;    // the keypad's 5 without Num Lock
inline constexpr uint32_t kVkMenu = 18;     // Alt
inline constexpr uint32_t kVkPrior = 0x21;  // Page Up
inline constexpr uint32_t kVkNext = 0x22;   // Page Down
inline constexpr uint32_t kVkInsert = 0x2D;
inline constexpr uint32_t kVkNumpad0 = 0x60;

// One key press on the desktop keyboard.
struct DesktopKeyPress {
    uint32_t virtualKey = 0;  // 0 for a key that has no code: nothing is sent for it
    bool keypad = false;      // the key is on the numeric keypad
    bool alt = false;         // modifiers held at the press
    bool control = false;
    bool shift = false;
    uint32_t time = 0;  // the press's time stamp
};

// What a press asks of the view window itself rather than of the device's keys.
enum class DesktopViewCommand {
    kNone,
    kTurnDevice,  // between the upright and the turned view
};

// The view command of the press; kNone for a press that goes to DesktopKeyMessages.
[[nodiscard]] DesktopViewCommand DesktopKeyViewCommand(const DesktopKeyPress& press);

// The key messages the device would have queued for the press, in order (none for a key that
// is not forwarded).
[[nodiscard]] std::vector<KeyMessage> DesktopKeyMessages(const DesktopKeyPress& press);

// Hands the press to the view's key capture, message by message.
void PressDesktopKey(InputState& input, const DesktopKeyPress& press);

// The keys above as one line each, for the view's tooltip (the turn's line included).
[[nodiscard]] const char* DesktopDpadHelpText();

}  // namespace lumivo
