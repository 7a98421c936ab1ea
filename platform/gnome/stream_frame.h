// The picture a screen-cast stream delivered last, read where the stream put it: the newest
// buffer stays with the consumer until a newer one arrives, so that capture copies nothing and
// pictures are converted to the server's packed bottom-up blue-green-red form only where they are
// read. Keeps the parts that changed since the last report, from the buffers' damage. Free of
// PipeWire, for tests and benchmarks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/pixel_view.h"
#include "platform/screen_source.h"
#include "platform/x11/pixel_convert.h"

namespace lumivo {

// The 32-bit layouts a stream may offer, named by their bytes in memory ("BGRx": blue first).
enum class StreamPixelOrder { kBgrx, kRgbx, kXrgb, kXbgr };

// The conversion layout for a byte order (4 bytes per pixel, read as little-endian words).
[[nodiscard]] PixelLayout LayoutOf(StreamPixelOrder order);

class CStreamFrame {
  public:
    // Rectangles reported before they count as a change everywhere.
    static constexpr size_t kMaxChangeRects = 256;

    // The size and layout of the buffers that follow (a stream's new format). The picture in
    // use stays until the first of them, which is reported as "unknown". False when the size is
    // not positive: buffers are then refused until a format that can be read.
    bool SetFormat(int width, int height, StreamPixelOrder order);
    // Whether there is a picture to read, and its size.
    [[nodiscard]] bool HasPicture() const { return m_picture.pixels != nullptr; }
    [[nodiscard]] int Width() const { return m_picture.width; }
    [[nodiscard]] int Height() const { return m_picture.height; }
    // The width of the buffers that follow; 0 before a readable format.
    [[nodiscard]] int FormatWidth() const { return m_format.width; }

    // Takes one buffer of the current format as the picture: rows of at least width x 4 bytes,
    // stride bytes apart, top row first, rows of them (fewer than the height: the rest reads as
    // black). The memory must stay unchanged until the next TakeBuffer or KeepCopy. damage lists
    // the rectangles that changed since the previous buffer (clipped to the picture), or is null
    // when the buffer does not say: then all of it counts as changed. The first buffer of a
    // format counts as changed everywhere. False (the picture unchanged) for a buffer that does
    // not fit the format.
    bool TakeBuffer(const uint8_t* src, size_t stride, int rows, const ScreenRect* damage,
                    size_t damageCount);
    // Whether the picture is read from src (a buffer the caller must not hand back yet).
    [[nodiscard]] bool Uses(const uint8_t* src) const { return m_picture.pixels == src; }
    // Copies the picture into memory of its own, for a buffer that goes away while no newer one
    // came. False (and no picture) when the memory cannot be had.
    bool KeepCopy();

    // Copies a rectangle as IScreenSource::CopyRectTo does: parts outside the picture black.
    // False when there is no picture.
    bool CopyRectTo(int x, int y, const PixelView& dst) const;
    // Reports what changed since the previous call as IScreenSource::TakeChanges does.
    void TakeChanges(ScreenChanges& changes);
    // Whether TakeChanges has something to say (a change or "unknown").
    [[nodiscard]] bool HasChanges() const { return m_bUnknown || !m_changes.empty(); }
    // The next report says "unknown" (a stream that failed: a whole frame next time).
    void MarkUnknown() { m_bUnknown = true; }

  private:
    struct Picture {
        const uint8_t* pixels = nullptr;
        size_t stride = 0;
        int width = 0;
        int height = 0;
        int rows = 0;  // rows the memory holds
        PixelLayout layout;
    };
    void NoteChange(const ScreenRect& rect);

    Picture m_format;  // pixels unused: what the next buffers are
    Picture m_picture;
    bool m_bNewFormat = true;    // no buffer of the current format yet
    std::vector<uint8_t> m_own;  // the picture's copy after KeepCopy
    bool m_bUnknown = true;
    std::vector<ScreenRect> m_changes;
};

}  // namespace lumivo
