// Key presses on the remote view: queued as key records in the order they arrive, each with the
// Shift and Control state of its own press, turned into D-pad flags when the D-pad's own codes
// follow them, and sent as PTYPE_KEYINPUT records on the next frame tick in that same order,
// repeats included.
#pragma once

#include <cstdint>

#include "client/client_state.h"

namespace lumivo {

class CClientSession;

// Virtual-key codes the capture takes: 0 to 255.
inline constexpr uint32_t kKeyCodeCount = 256;
// Virtual-key codes the capture treats specially.
inline constexpr uint32_t kVkReturn = 13;
inline constexpr uint32_t kVkShift = 16;
inline constexpr uint32_t kVkControl = 17;
inline constexpr uint32_t kVkCapital = 20;
inline constexpr uint32_t kVkLeft = 37;
inline constexpr uint32_t kVkUp = 38;
inline constexpr uint32_t kVkRight = 39;
inline constexpr uint32_t kVkDown = 40;
inline constexpr uint32_t kVkDpad = 132;    // follows an arrow pressed on the D-pad
inline constexpr uint32_t kVkAction = 134;  // the D-pad's action press, followed by Return

// One queued message bound for the view, as the platform's message loop sees it.
struct KeyMessage {
    bool keyDown = false;  // a WM_KEYDOWN; every other message is left to the platform
    uint32_t virtualKey = 0;
    uint32_t time = 0;         // the message's time stamp
    bool controlDown = false;  // GetKeyState(VK_CONTROL) was not 0
    bool shiftDown = false;    // GetKeyState(VK_SHIFT) was not 0
};

// Key capture of the view's PreTranslateMessage. Returns true when it took the message (the
// platform then returns FALSE, so that the view swallows the key); false for a message that is
// not a key press, which the platform's own PreTranslateMessage decides on.
// A press is queued as one record with its own Shift and Control state, except: Shift,
// Control and Caps Lock themselves (the record carries the modifiers); codes of 256 and more;
// the D-pad code, which turns the arrows queued right before it into D-pad flags (Control on
// an arrow or on the code makes them a zoom); and Return right after the action code, which turns
// that queued action code into the full-shot flag.
bool PreTranslateMessage(InputState& input, const KeyMessage& message);

// Sends the queued key records in the order they were pressed and empties the queue.
void SendPendingKeys(InputState& input, CClientSession& session);

}  // namespace lumivo
