// The picture a view shows between its opening and the server's reply: a plain background with
// a short text in the middle, so that nothing of an earlier session is seen and the user knows
// the view waits.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/back_buffer.h"

namespace lumivo {

inline constexpr std::string_view kWaitingText = "Waiting for the server...";
// Background and text grey levels (all three colour bytes alike).
inline constexpr uint8_t kWaitingBackground = 0x30;
inline constexpr uint8_t kWaitingInk = 0xE0;

// Fills the whole back buffer with the background and draws text centred on it in a built-in
// 5 x 7 pixel font, doubled where the buffer is wide enough. Characters the font lacks are
// left blank; text wider than the buffer is cut at its edges. Nothing when no picture is held.
void DrawWaitingPicture(IBackBuffer& buffer, std::string_view text = kWaitingText);

}  // namespace lumivo
