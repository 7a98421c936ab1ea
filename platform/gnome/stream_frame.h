// The picture a screen-cast stream delivered last, kept in the stream's own pixel layout, with
// the parts that changed since the last report. Each delivered buffer is copied in its damaged
// rectangles only (or whole when the buffer says nothing of its damage), so that the stream's
// buffers go back to the compositor at once; pictures are converted to the server's packed
// bottom-up blue-green-red form only where they are read. Free of PipeWire, for tests and
// benchmarks.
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
    // Rectangles a buffer may list before they count as a change everywhere.
    static constexpr size_t kMaxChangeRects = 256;

    // Sets the picture's size and layout (a stream's new format): the picture becomes black and
    // the next report says "unknown". False (and no picture) when the size is not positive or
    // its memory cannot be had.
    bool SetFormat(int width, int height, StreamPixelOrder order);
    // Drops the picture: reads fail until the next format and buffer.
    void Clear();
    [[nodiscard]] bool HasPicture() const { return m_bHavePicture; }
    [[nodiscard]] int Width() const { return m_nWidth; }
    [[nodiscard]] int Height() const { return m_nHeight; }

    // Takes one buffer of the stream: rows of at least width x 4 bytes, stride bytes apart,
    // top row first, at least rows rows (fewer than the height leaves the rest as it was).
    // damage lists the rectangles that changed since the previous buffer (clipped to the
    // picture), or is null when the buffer does not say: then all of it is copied and counts as
    // changed. An empty list copies nothing. The first buffer after a format is always whole.
    void TakeBuffer(const uint8_t* src, size_t stride, int rows, const ScreenRect* damage,
                    size_t damageCount);

    // Copies a rectangle as IScreenSource::CopyRectTo does: parts outside the picture black.
    // False before the first buffer.
    bool CopyRectTo(int x, int y, const PixelView& dst) const;
    // Reports what changed since the previous call as IScreenSource::TakeChanges does: unknown
    // after a new format or a whole buffer without damage, or after MarkUnknown.
    void TakeChanges(ScreenChanges& changes);
    // Whether TakeChanges has something to say (a change or "unknown").
    [[nodiscard]] bool HasChanges() const { return m_bUnknown || !m_changes.empty(); }
    // The next report says "unknown" (a stream that failed: a whole frame next time).
    void MarkUnknown() { m_bUnknown = true; }

  private:
    void CopyRows(const uint8_t* src, size_t stride, const ScreenRect& rect);
    void NoteChange(const ScreenRect& rect);

    std::vector<uint8_t> m_pixels;  // m_nWidth x m_nHeight x 4 bytes, top row first
    int m_nWidth = 0;
    int m_nHeight = 0;
    PixelLayout m_layout;
    bool m_bHavePicture = false;
    bool m_bUnknown = true;
    std::vector<ScreenRect> m_changes;
};

}  // namespace lumivo
