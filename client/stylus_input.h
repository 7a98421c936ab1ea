// Stylus contact on the remote view, sent as PTYPE_MOUSEINPUT records in server pixels. Points
// are the view window's coordinates: from its top-left corner, y growing downwards; a point is
// inside when 0 <= x <= view width and 0 <= y <= view height (both far edges count).
#pragma once

#include <cstdint>

#include "client/client_state.h"

namespace lumivo {

class CLumivoClient;

// Key flags that come with the stylus messages.
inline constexpr uint32_t kMkLButton = 0x1;
inline constexpr uint32_t kMkRButton = 0x2;
inline constexpr uint32_t kMkShift = 0x4;
inline constexpr uint32_t kMkControl = 0x8;

struct RegionPoint {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const RegionPoint&) const = default;
};

// Maps a view point into the region: unchanged when the region has the view's size, else
// scaled by region size / view size in single precision, truncated.
[[nodiscard]] RegionPoint ViewToRegion(const ViewState& view, int32_t x, int32_t y);

// The three stylus messages. Each returns false when the platform's default handling is to
// run instead (outside the view, not logged in, or preview mode for down and move).
bool StylusDown(CLumivoClient& client, uint32_t keyFlags, int32_t x, int32_t y);
bool StylusUp(CLumivoClient& client, uint32_t keyFlags, int32_t x, int32_t y);
bool StylusMove(CLumivoClient& client, uint32_t keyFlags, int32_t x, int32_t y);

}  // namespace lumivo
