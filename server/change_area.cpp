#include "server/change_area.h"

#include <algorithm>
#include <cstdint>

namespace lumivo {
namespace {

int64_t Area(const ScreenRect& r) {
    return int64_t{r.width} * r.height;
}

ScreenRect Bounds(const ScreenRect& a, const ScreenRect& b) {
    const int left = std::min(a.x, b.x);
    const int top = std::min(a.y, b.y);
    const int right = std::max(a.x + a.width, b.x + b.width);
    const int bottom = std::max(a.y + a.height, b.y + b.height);
    return {left, top, right - left, bottom - top};
}

bool Contains(const ScreenRect& outer, const ScreenRect& inner) {
    return inner.x >= outer.x && inner.y >= outer.y &&
           inner.x + inner.width <= outer.x + outer.width &&
           inner.y + inner.height <= outer.y + outer.height;
}

}  // namespace

void CChangeArea::Clear(int regionWidth, int regionHeight) {
    m_nWidth = std::max(regionWidth, 0);
    m_nHeight = std::max(regionHeight, 0);
    m_bAll = false;
    m_vRects.clear();
}

void CChangeArea::MarkAll() {
    m_bAll = true;
    m_vRects.clear();
}

void CChangeArea::Add(const ScreenRect& rect, int regionX, int regionY) {
    if (m_bAll || rect.width <= 0 || rect.height <= 0) return;
    // Cut to the region in 64 bits: a report may lie anywhere, at any size.
    const int64_t left = std::max<int64_t>(int64_t{rect.x} - regionX, 0);
    const int64_t top = std::max<int64_t>(int64_t{rect.y} - regionY, 0);
    const int64_t right = std::min<int64_t>(int64_t{rect.x} - regionX + rect.width, m_nWidth);
    const int64_t bottom = std::min<int64_t>(int64_t{rect.y} - regionY + rect.height, m_nHeight);
    if (left >= right || top >= bottom) return;
    const ScreenRect cut{static_cast<int>(left), static_cast<int>(top),
                         static_cast<int>(right - left), static_cast<int>(bottom - top)};
    for (const ScreenRect& r : m_vRects) {
        if (Contains(r, cut)) return;
    }
    std::erase_if(m_vRects, [&](const ScreenRect& r) { return Contains(cut, r); });
    if (m_vRects.size() < kMaxRects) {
        m_vRects.push_back(cut);
    } else {
        MergeIntoClosest(cut);
    }
    int64_t listed = 0;
    for (const ScreenRect& r : m_vRects) listed += Area(r);
    if (2 * listed >= int64_t{m_nWidth} * m_nHeight) MarkAll();
}

void CChangeArea::MergeIntoClosest(const ScreenRect& rect) {
    size_t best = 0;
    int64_t bestGrowth = INT64_MAX;
    for (size_t k = 0; k < m_vRects.size(); ++k) {
        const int64_t growth = Area(Bounds(m_vRects[k], rect)) - Area(m_vRects[k]);
        if (growth < bestGrowth) {
            bestGrowth = growth;
            best = k;
        }
    }
    const ScreenRect merged = Bounds(m_vRects[best], rect);
    m_vRects.erase(m_vRects.begin() + static_cast<std::ptrdiff_t>(best));
    // The larger box may now cover others.
    std::erase_if(m_vRects, [&](const ScreenRect& r) { return Contains(merged, r); });
    m_vRects.push_back(merged);
}

}  // namespace lumivo
