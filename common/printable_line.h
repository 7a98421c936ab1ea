// Texts that reach a terminal as exactly one line. A status text may carry what a peer sent (a
// drop message before any login), so every byte that could end the line or drive the terminal
// is shown as '?': the control characters (LF, CR, ESC, TAB, ...), DEL and every byte above 127.
#pragma once

#include <string>
#include <string_view>

namespace lumivo {

// text with every byte below 0x20, 0x7f and every byte above 0x7f replaced by '?'.
[[nodiscard]] std::string PrintableLine(std::string_view text);

}  // namespace lumivo
