#include "platform/gnome/stream_frame.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace lumivo {
namespace {

constexpr size_t kStreamBytesPerPixel = 4;

// The part of r inside a width x height picture; empty (width or height 0) when none.
ScreenRect Clip(const ScreenRect& r, int width, int height) {
    const int x0 = std::clamp(r.x, 0, width);
    const int y0 = std::clamp(r.y, 0, height);
    const int x1 = std::clamp(r.x + std::max(r.width, 0), x0, width);
    const int y1 = std::clamp(r.y + std::max(r.height, 0), y0, height);
    return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace

PixelLayout LayoutOf(StreamPixelOrder order) {
    PixelLayout layout;  // 32 bits per pixel, least significant byte first
    switch (order) {
        case StreamPixelOrder::kBgrx:
            layout.redMask = 0x00ff0000;
            layout.greenMask = 0x0000ff00;
            layout.blueMask = 0x000000ff;
            break;
        case StreamPixelOrder::kRgbx:
            layout.redMask = 0x000000ff;
            layout.greenMask = 0x0000ff00;
            layout.blueMask = 0x00ff0000;
            break;
        case StreamPixelOrder::kXrgb:
            layout.redMask = 0x0000ff00;
            layout.greenMask = 0x00ff0000;
            layout.blueMask = 0xff000000;
            break;
        case StreamPixelOrder::kXbgr:
            layout.redMask = 0xff000000;
            layout.greenMask = 0x00ff0000;
            layout.blueMask = 0x0000ff00;
            break;
    }
    return layout;
}

bool CStreamFrame::SetFormat(int width, int height, StreamPixelOrder order) {
    Clear();
    if (width <= 0 || height <= 0) return false;
    try {
        m_pixels.assign(
            static_cast<size_t>(width) * static_cast<size_t>(height) * kStreamBytesPerPixel, 0);
    } catch (const std::bad_alloc&) {
        m_pixels = {};
        return false;
    }
    m_nWidth = width;
    m_nHeight = height;
    m_layout = LayoutOf(order);
    return true;
}

void CStreamFrame::Clear() {
    m_pixels = {};
    m_nWidth = 0;
    m_nHeight = 0;
    m_bHavePicture = false;
    m_bUnknown = true;
    m_changes.clear();
}

void CStreamFrame::TakeBuffer(const uint8_t* src, size_t stride, int rows, const ScreenRect* damage,
                              size_t damageCount) {
    if (m_nWidth == 0 || src == nullptr || stride < m_nWidth * kStreamBytesPerPixel) return;
    const int height = std::clamp(rows, 0, m_nHeight);
    const ScreenRect whole{0, 0, m_nWidth, height};
    if (!m_bHavePicture || damage == nullptr || damageCount > kMaxChangeRects) {
        CopyRows(src, stride, whole);
        m_bHavePicture = true;
        m_bUnknown = true;
        m_changes.clear();
        return;
    }
    for (size_t i = 0; i < damageCount; ++i) {
        const ScreenRect part = Clip(damage[i], m_nWidth, height);
        if (part.width == 0 || part.height == 0) continue;
        CopyRows(src, stride, part);
        NoteChange(part);
    }
}

void CStreamFrame::CopyRows(const uint8_t* src, size_t stride, const ScreenRect& rect) {
    const size_t rowBytes = static_cast<size_t>(rect.width) * kStreamBytesPerPixel;
    const size_t ownStride = static_cast<size_t>(m_nWidth) * kStreamBytesPerPixel;
    const size_t left = static_cast<size_t>(rect.x) * kStreamBytesPerPixel;
    for (int y = rect.y; y < rect.y + rect.height; ++y) {
        std::memcpy(m_pixels.data() + y * ownStride + left, src + y * stride + left, rowBytes);
    }
}

void CStreamFrame::NoteChange(const ScreenRect& rect) {
    if (m_bUnknown) return;  // the report says "anything" already
    if (m_changes.size() >= kMaxChangeRects) {
        m_bUnknown = true;
        m_changes.clear();
        return;
    }
    m_changes.push_back(rect);
}

bool CStreamFrame::CopyRectTo(int x, int y, const PixelView& dst) const {
    if (!m_bHavePicture || dst.pixels == nullptr || dst.width < 0 || dst.height < 0) return false;
    const ScreenRect part = Clip({x, y, dst.width, dst.height}, m_nWidth, m_nHeight);
    if (part.width != dst.width || part.height != dst.height) {
        for (int k = 0; k < dst.height; ++k) std::memset(dst.Row(k), 0, dst.RowBytes());
    }
    if (part.width == 0 || part.height == 0) return true;
    // Screen row part.y lands in the destination's row (dst.height - 1 - (part.y - y)); the
    // conversion writes bottom-up from its last source row, so it starts at the row of the
    // part's bottom.
    const size_t ownStride = static_cast<size_t>(m_nWidth) * kStreamBytesPerPixel;
    const uint8_t* src = m_pixels.data() + static_cast<size_t>(part.y) * ownStride +
                         static_cast<size_t>(part.x) * kStreamBytesPerPixel;
    const int bottomRow = dst.height - (part.y - y) - part.height;  // dst row of the part's bottom
    uint8_t* out = dst.Row(bottomRow) + static_cast<size_t>(part.x - x) * kViewBytesPerPixel;
    return ConvertToBottomUpBgr(m_layout, src, ownStride, part.width, part.height, out, dst.stride);
}

void CStreamFrame::TakeChanges(ScreenChanges& changes) {
    changes.known = !m_bUnknown && m_bHavePicture;
    changes.rects.clear();
    if (changes.known) changes.rects.swap(m_changes);
    m_changes.clear();
    m_bUnknown = false;
}

}  // namespace lumivo
