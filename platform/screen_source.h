// The screen as the server sees it: its size, copies of any rectangle of it, and which parts of
// it may have changed since it was last asked.
#pragma once

#include <cstdint>
#include <functional>
#include <new>
#include <vector>

#include "common/pixel_view.h"

namespace lumivo {

// A rectangle of the screen in screen pixels, top-left corner (x, y), y growing downwards.
struct ScreenRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const ScreenRect&) const = default;
};

// What may have changed on the screen during some stretch of time.
struct ScreenChanges {
    // False: the source does not know, so anything may have changed.
    bool known = false;
    // When known, the rectangles that may have changed: a source may list more than changed,
    // never less. Empty: nothing changed. Rectangles may overlap and may reach past the screen.
    std::vector<ScreenRect> rects;
};

class IScreenSource {
  public:
    virtual ~IScreenSource() = default;
    // Current screen size in pixels; false when no screen is available.
    [[nodiscard]] virtual bool GetScreenSize(int& width, int& height) = 0;
    // Copies the rectangle with top-left corner (x, y), in screen pixels with y growing downwards,
    // and size width x height into dst as a packed bottom-up blue-green-red picture
    // (width * height * 3 bytes, row 0 = bottom row of the rectangle). Parts of the rectangle that
    // lie outside the screen come out black. False when the screen cannot be read.
    [[nodiscard]] virtual bool CopyRect(int x, int y, int width, int height, uint8_t* dst) = 0;
    // The same into a picture whose rows lie dst.stride bytes apart (row 0 = bottom row of the
    // rectangle), with the rectangle's size dst.width x dst.height: a part of a larger picture is
    // written in place. Bytes between rows are left alone. Sources that can write rows at any
    // distance override this; this default copies through a packed picture of its own.
    [[nodiscard]] virtual bool CopyRectTo(int x, int y, const PixelView& dst);
    // Fills changes with what may have changed since the previous call (the first call: since
    // the source was made) and starts a new stretch. A caller that takes the changes before it
    // copies misses nothing: whatever changes after the call is reported by the next one.
    // A change of the screen's size is a change of all of it: report it as unknown or as the
    // whole new screen. Reuses the vector's memory. This default does not know.
    virtual void TakeChanges(ScreenChanges& changes) {
        changes.known = false;
        changes.rects.clear();
    }

    // Returned by MsUntilChangeReport when the source calls its change wake before it has
    // anything to report.
    static constexpr uint32_t kWaitsForWake = UINT32_MAX;
    // Milliseconds from now until TakeChanges may report a change: 0 when it may do so now,
    // kWaitsForWake when it reports nothing until the change wake has been called, another
    // number when the source looks for changes itself only at that time (a file checked now and
    // then). This default does not know, so anything may have changed at any time: 0.
    [[nodiscard]] virtual uint32_t MsUntilChangeReport() { return 0; }
    // The procedure the source calls, on the program's thread and outside any of its own calls,
    // when a change report begins to wait (it may be called for a report that turns out empty).
    // Empty: none. Sources that never wait for a wake ignore it.
    virtual void SetChangeWake(std::function<void()> wake) { (void)wake; }
};

inline bool IScreenSource::CopyRectTo(int x, int y, const PixelView& dst) {
    if (dst.pixels == nullptr || dst.width < 0 || dst.height < 0) return false;
    if (dst.stride == dst.RowBytes()) return CopyRect(x, y, dst.width, dst.height, dst.pixels);
    std::vector<uint8_t> packed;
    try {
        packed.resize(dst.RowBytes() * static_cast<size_t>(dst.height));
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!CopyRect(x, y, dst.width, dst.height, packed.data())) return false;
    CopyPixels(PackedView<const uint8_t>(packed.data(), dst.width, dst.height), dst);
    return true;
}

}  // namespace lumivo
