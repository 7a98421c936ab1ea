// Keeping a desktop window on its screen: a window that grew (the view turned to landscape
// near the screen's right edge) is moved back into the screen's work area, the part that
// panels and task bars leave free.
#pragma once

#include <cstdint>

namespace lumivo {

// A rectangle in screen pixels: its top-left corner and its size.
struct ScreenRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool operator==(const ScreenRect&) const = default;
};

// window moved, not resized, by as little as puts it inside area. A window wider (or taller)
// than area is put at area's left (top) edge, so that its title bar and menu stay reachable.
// An area without size leaves the window where it is.
[[nodiscard]] ScreenRect KeepWindowInArea(const ScreenRect& window, const ScreenRect& area);

}  // namespace lumivo
