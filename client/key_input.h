// Key presses on the remote view: collected in the pending key table as they arrive, turned
// into D-pad flags when the D-pad's own codes follow, and sent as PTYPE_KEYINPUT records on the
// next frame tick in ascending code order with the modifiers seen during that tick.
#pragma once

#include <cstdint>

#include "client/client_state.h"

namespace lumivo {

class CClientSession;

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
bool PreTranslateMessage(InputState& input, const KeyMessage& message);

// Sends one record per pending key other than Shift and Control, in ascending code order, with
// the modifier bits of the Shift and Control slots, clearing each slot sent.
void SendPendingKeys(InputState& input, CClientSession& session);

}  // namespace lumivo
