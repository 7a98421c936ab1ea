// The part of the region that may have changed in one frame: a short list of rectangles in
// region pixels (top-left origin, y growing downwards), or all of the region.
//
// The list stays short whatever is added: beyond kMaxRects the new rectangle is merged into the
// one whose bounding box grows least, and once the listed area reaches half the region's area
// the whole region counts as changed: copying that much in pieces costs more than one copy of it.
// Work that follows the list therefore stays below one pass over the region's pixels.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/screen_source.h"

namespace lumivo {

class CChangeArea {
  public:
    static constexpr size_t kMaxRects = 16;

    // Nothing changed, in a region of width x height pixels.
    void Clear(int regionWidth, int regionHeight);
    // Everything changed.
    void MarkAll();
    // Adds rect, given in screen pixels, for a region whose top-left corner lies at screen
    // (regionX, regionY); the parts outside the region are cut off.
    void Add(const ScreenRect& rect, int regionX, int regionY);

    [[nodiscard]] bool IsAll() const { return m_bAll; }
    [[nodiscard]] bool IsEmpty() const { return !m_bAll && m_vRects.empty(); }
    // The changed rectangles in region pixels, all inside the region; empty when IsAll.
    [[nodiscard]] const std::vector<ScreenRect>& Rects() const { return m_vRects; }

  private:
    void MergeIntoClosest(const ScreenRect& rect);

    int m_nWidth = 0;
    int m_nHeight = 0;
    bool m_bAll = false;
    std::vector<ScreenRect> m_vRects;
};

}  // namespace lumivo
