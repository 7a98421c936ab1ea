// A picture in memory that is not owned: where its first row starts, its size, and how many
// bytes lie between the starts of two rows. Pictures pass through capture, block cutting,
// encoding and decoding as views, so that a part of a larger picture is handed on where it lies
// instead of being copied only to give it shorter rows.
//
// The pixels are those of the program's pictures: 3 bytes in the order blue, green, red. Row k
// starts at pixels + k * stride; which way up row 0 is belongs to the picture (the server's and
// the back buffer's pictures are stored bottom-up).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace lumivo {

inline constexpr int kViewBytesPerPixel = 3;

template <typename Byte>
struct BasicPixelView {
    Byte* pixels = nullptr;
    int width = 0;
    int height = 0;
    size_t stride = 0;  // at least width * 3

    // Row k (0 <= k < height).
    [[nodiscard]] Byte* Row(int k) const { return pixels + static_cast<size_t>(k) * stride; }
    // The part with its corner at column x, row k, of width x height pixels; the caller keeps
    // it inside this picture.
    [[nodiscard]] BasicPixelView Part(int x, int k, int partWidth, int partHeight) const {
        return {Row(k) + static_cast<size_t>(x) * kViewBytesPerPixel, partWidth, partHeight,
                stride};
    }
    // Bytes of one row's pixels (without what lies between rows).
    [[nodiscard]] size_t RowBytes() const {
        return static_cast<size_t>(width) * kViewBytesPerPixel;
    }
    // A picture with pixels, a size of at least 1 x 1 and rows that do not overlap.
    [[nodiscard]] bool IsValid() const {
        return pixels != nullptr && width > 0 && height > 0 && stride >= RowBytes();
    }
};

using PixelView = BasicPixelView<uint8_t>;
using ConstPixelView = BasicPixelView<const uint8_t>;

// A view of a packed picture (rows exactly width * 3 bytes apart).
template <typename Byte>
[[nodiscard]] BasicPixelView<Byte> PackedView(Byte* pixels, int width, int height) {
    return {pixels, width, height, static_cast<size_t>(width < 0 ? 0 : width) * kViewBytesPerPixel};
}

// Copies src's width x height pixels into dst (at least as large), row by row.
inline void CopyPixels(const ConstPixelView& src, const PixelView& dst) {
    for (int k = 0; k < src.height; ++k) std::memcpy(dst.Row(k), src.Row(k), src.RowBytes());
}

[[nodiscard]] inline ConstPixelView AsConst(const PixelView& view) {
    return {view.pixels, view.width, view.height, view.stride};
}

}  // namespace lumivo
