// One line of text per injected input event ("move 10 20", "left down", "key 65 up"), shared by
// the recording fake and the server's logging injector so that both speak the same format.
#pragma once

#include <string>

#include "platform/input_injector.h"

namespace lumivo {

inline std::string DescribeCursorPos(int x, int y) {
    return "move " + std::to_string(x) + " " + std::to_string(y);
}

inline std::string DescribeMouseButton(MouseButton button, bool down) {
    return std::string(button == MouseButton::kLeft ? "left" : "right") + (down ? " down" : " up");
}

inline std::string DescribeKey(int virtualKey, bool down) {
    return "key " + std::to_string(virtualKey) + (down ? " down" : " up");
}

}  // namespace lumivo
