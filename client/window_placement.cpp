#include "client/window_placement.h"

#include <algorithm>

namespace lumivo {

namespace {

// The start of a span of length size moved into [areaStart, areaStart + areaSize): the far end
// first, then the near end, so that the near end wins when the span is too long.
int32_t KeepSpanInside(int32_t start, int32_t size, int32_t areaStart, int32_t areaSize) {
    const int64_t farLimit = int64_t{areaStart} + areaSize - size;
    const int64_t moved = std::min<int64_t>(start, farLimit);
    return static_cast<int32_t>(std::max<int64_t>(moved, areaStart));
}

}  // namespace

ScreenRect KeepWindowInArea(const ScreenRect& window, const ScreenRect& area) {
    if (area.width <= 0 || area.height <= 0) return window;
    ScreenRect kept = window;
    kept.x = KeepSpanInside(window.x, window.width, area.x, area.width);
    kept.y = KeepSpanInside(window.y, window.height, area.y, area.height);
    return kept;
}

}  // namespace lumivo
