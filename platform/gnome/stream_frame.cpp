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
    m_bNewFormat = true;
    m_bUnknown = true;
    m_changes.clear();
    if (width <= 0 || height <= 0) {
        m_format = {};
        return false;
    }
    m_format.width = width;
    m_format.height = height;
    m_format.layout = LayoutOf(order);
    return true;
}

bool CStreamFrame::TakeBuffer(const uint8_t* src, size_t stride, int rows, const ScreenRect* damage,
                              size_t damageCount) {
    if (m_format.width == 0 || src == nullptr ||
        stride < static_cast<size_t>(m_format.width) * kStreamBytesPerPixel || rows < 1) {
        return false;
    }
    m_picture = m_format;
    m_picture.pixels = src;
    m_picture.stride = stride;
    m_picture.rows = std::min(rows, m_format.height);
    m_own = {};
    if (m_bNewFormat || damage == nullptr || damageCount > kMaxChangeRects) {
        m_bNewFormat = false;
        m_bUnknown = true;
        m_changes.clear();
        return true;
    }
    for (size_t i = 0; i < damageCount; ++i) {
        const ScreenRect part = Clip(damage[i], m_picture.width, m_picture.height);
        if (part.width > 0 && part.height > 0) NoteChange(part);
    }
    return true;
}

bool CStreamFrame::KeepCopy() {
    if (m_picture.pixels == nullptr || m_picture.pixels == m_own.data()) return true;
    const size_t rowBytes = static_cast<size_t>(m_picture.width) * kStreamBytesPerPixel;
    std::vector<uint8_t> copy;
    try {
        copy.resize(rowBytes * static_cast<size_t>(m_picture.rows));
    } catch (const std::bad_alloc&) {
        m_picture.pixels = nullptr;
        return false;
    }
    for (int y = 0; y < m_picture.rows; ++y) {
        std::memcpy(copy.data() + y * rowBytes, m_picture.pixels + y * m_picture.stride, rowBytes);
    }
    m_own = std::move(copy);
    m_picture.pixels = m_own.data();
    m_picture.stride = rowBytes;
    return true;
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
    if (m_picture.pixels == nullptr || dst.pixels == nullptr || dst.width < 0 || dst.height < 0) {
        return false;
    }
    const ScreenRect part = Clip({x, y, dst.width, dst.height}, m_picture.width, m_picture.rows);
    if (part.width != dst.width || part.height != dst.height) {
        for (int k = 0; k < dst.height; ++k) std::memset(dst.Row(k), 0, dst.RowBytes());
    }
    if (part.width == 0 || part.height == 0) return true;
    const uint8_t* src = m_picture.pixels + static_cast<size_t>(part.y) * m_picture.stride +
                         static_cast<size_t>(part.x) * kStreamBytesPerPixel;
    // The conversion writes bottom-up from the part's bottom row, which lands in this row of
    // the destination (row 0 = the rectangle's bottom).
    const int bottomRow = dst.height - (part.y - y) - part.height;
    uint8_t* out = dst.Row(bottomRow) + static_cast<size_t>(part.x - x) * kViewBytesPerPixel;
    return ConvertToBottomUpBgr(m_picture.layout, src, m_picture.stride, part.width, part.height,
                                out, dst.stride);
}

void CStreamFrame::TakeChanges(ScreenChanges& changes) {
    changes.known = !m_bUnknown && HasPicture();
    changes.rects.clear();
    if (changes.known) changes.rects.swap(m_changes);
    m_changes.clear();
    m_bUnknown = false;
}

}  // namespace lumivo
