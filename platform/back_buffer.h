// The remote view's off-screen picture: pixel memory of the view's size that the client draws
// blocks and previews into, and that is copied to the view window on repaint.
//
// Layout, for every implementation: width x height pixels of 3 bytes in the order blue, green,
// red; rows of exactly width x 3 bytes, packed, no padding; stored bottom-up, so memory row 0 is
// the bottom line of the picture as shown.
#pragma once

#include <cstdint>

namespace lumivo {

class IBackBuffer {
  public:
    virtual ~IBackBuffer() = default;

    // Replaces any picture held with a new one of width x height pixels (both at least 1) whose
    // content is unspecified. False when it cannot be made; no picture is held then.
    virtual bool Create(int32_t width, int32_t height) = 0;
    // Releases the picture; harmless when none is held.
    virtual void Free() = 0;
    // The pixel memory in the layout above, or null when no picture is held. Stays valid until
    // the next Create or Free.
    [[nodiscard]] virtual uint8_t* Pixels() = 0;
    [[nodiscard]] virtual int32_t Width() const = 0;
    [[nodiscard]] virtual int32_t Height() const = 0;
    // Copies the whole picture to the view window at its top-left corner, memory row 0 at the
    // bottom (the repaint). Does nothing when no picture is held.
    virtual void Present() = 0;
};

}  // namespace lumivo
