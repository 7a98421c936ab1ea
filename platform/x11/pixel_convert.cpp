#include "platform/x11/pixel_convert.h"

#include <array>
#include <bit>
#include <cstring>

namespace lumivo {
namespace {

constexpr int kOutBytes = 3;  // blue, green, red

struct ByteOffsets {
    int blue = -1;
    int green = -1;
    int red = -1;
};

// Where in a pixel's bytes in memory a channel lies when its mask is one whole byte; -1 otherwise.
int ByteOffsetOf(uint32_t mask, int bytesPerPixel, bool msbFirst) {
    if (mask == 0 || std::popcount(mask) != 8) return -1;
    const int shift = std::countr_zero(mask);
    if (shift % 8 != 0 || mask != (0xffu << shift) || shift / 8 >= bytesPerPixel) return -1;
    return msbFirst ? bytesPerPixel - 1 - shift / 8 : shift / 8;
}

ByteOffsets OffsetsOf(const PixelLayout& layout) {
    const int bytes = layout.bitsPerPixel / 8;
    return {ByteOffsetOf(layout.blueMask, bytes, layout.msbFirst),
            ByteOffsetOf(layout.greenMask, bytes, layout.msbFirst),
            ByteOffsetOf(layout.redMask, bytes, layout.msbFirst)};
}

bool IsPlain(const ByteOffsets& o) {
    return o.blue == 0 && o.green == 1 && o.red == 2;
}

// One row of 4-byte blue-green-red-unused pixels: four pixels are read as four little-endian
// words and written as three, so the loop moves words instead of bytes.
void ConvertRowBgrx(const uint8_t* src, int width, uint8_t* dst) {
    int j = 0;
    for (; j + 4 <= width; j += 4) {
        uint32_t p[4];
        std::memcpy(p, src + j * 4, sizeof(p));
        const uint32_t out[3] = {
            (p[0] & 0x00ffffffu) | (p[1] << 24),
            ((p[1] >> 8) & 0x0000ffffu) | (p[2] << 16),
            ((p[2] >> 16) & 0x000000ffu) | (p[3] << 8),
        };
        std::memcpy(dst + j * kOutBytes, out, sizeof(out));
    }
    for (; j < width; ++j) std::memcpy(dst + j * kOutBytes, src + j * 4, kOutBytes);
}

void ConvertRowShuffle(const uint8_t* src, int width, int bytesPerPixel, const ByteOffsets& o,
                       uint8_t* dst) {
    for (int j = 0; j < width; ++j, src += bytesPerPixel, dst += kOutBytes) {
        dst[0] = src[o.blue];
        dst[1] = src[o.green];
        dst[2] = src[o.red];
    }
}

// A channel cut out by its mask and widened (or narrowed) to 8 bits.
class ChannelScale {
  public:
    explicit ChannelScale(uint32_t mask)
        : m_nShift(std::countr_zero(mask)), m_nBits(std::popcount(mask)), m_nMask(mask) {
        if (m_nBits > 8) return;
        // Rounded to the nearest of 0..255 so that the largest value becomes exactly 255.
        const uint32_t largest = (1u << m_nBits) - 1;
        for (uint32_t v = 0; v <= largest; ++v) m_aTable[v] = (v * 255 + largest / 2) / largest;
    }
    [[nodiscard]] uint8_t Of(uint32_t pixel) const {
        const uint32_t v = (pixel & m_nMask) >> m_nShift;
        return m_nBits > 8 ? static_cast<uint8_t>(v >> (m_nBits - 8)) : m_aTable[v];
    }

  private:
    int m_nShift;
    int m_nBits;
    uint32_t m_nMask;
    std::array<uint8_t, 256> m_aTable{};
};

uint32_t ReadPixel(const uint8_t* p, int bytesPerPixel, bool msbFirst) {
    uint32_t value = 0;
    for (int b = 0; b < bytesPerPixel; ++b) {
        const uint32_t byte = p[msbFirst ? b : bytesPerPixel - 1 - b];
        value = (value << 8) | byte;
    }
    return value;
}

void ConvertRowMasks(const uint8_t* src, int width, const PixelLayout& layout,
                     const ChannelScale& red, const ChannelScale& green, const ChannelScale& blue,
                     uint8_t* dst) {
    const int bytes = layout.bitsPerPixel / 8;
    for (int j = 0; j < width; ++j, src += bytes, dst += kOutBytes) {
        const uint32_t pixel = ReadPixel(src, bytes, layout.msbFirst);
        dst[0] = blue.Of(pixel);
        dst[1] = green.Of(pixel);
        dst[2] = red.Of(pixel);
    }
}

}  // namespace

ConvertPath ChooseConvertPath(const PixelLayout& layout) {
    const int bpp = layout.bitsPerPixel;
    if (bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return ConvertPath::kUnsupported;
    if (layout.redMask == 0 || layout.greenMask == 0 || layout.blueMask == 0) {
        return ConvertPath::kUnsupported;
    }
    if (bpp < 32 && ((layout.redMask | layout.greenMask | layout.blueMask) >> bpp) != 0) {
        return ConvertPath::kUnsupported;  // a mask reaches past the pixel
    }
    const ByteOffsets offsets = OffsetsOf(layout);
    if (offsets.blue >= 0 && offsets.green >= 0 && offsets.red >= 0) {
        if (bpp == 24 && IsPlain(offsets)) return ConvertPath::kCopy;
        if (bpp == 32 && IsPlain(offsets) && std::endian::native == std::endian::little) {
            return ConvertPath::kWordBgrx;
        }
        return ConvertPath::kByteShuffle;
    }
    return ConvertPath::kMasks;
}

bool ConvertToBottomUpBgr(const PixelLayout& layout, const uint8_t* src, size_t srcStride,
                          int width, int height, uint8_t* dst, size_t dstStride) {
    const ConvertPath path = ChooseConvertPath(layout);
    if (path == ConvertPath::kUnsupported) return false;
    if (width <= 0 || height <= 0) return true;
    const ByteOffsets offsets = OffsetsOf(layout);
    const ChannelScale red(path == ConvertPath::kMasks ? layout.redMask : 1);
    const ChannelScale green(path == ConvertPath::kMasks ? layout.greenMask : 1);
    const ChannelScale blue(path == ConvertPath::kMasks ? layout.blueMask : 1);
    for (int k = 0; k < height; ++k) {
        const uint8_t* in = src + static_cast<size_t>(height - 1 - k) * srcStride;
        uint8_t* out = dst + static_cast<size_t>(k) * dstStride;
        switch (path) {
            case ConvertPath::kCopy:
                std::memcpy(out, in, static_cast<size_t>(width) * kOutBytes);
                break;
            case ConvertPath::kWordBgrx:
                ConvertRowBgrx(in, width, out);
                break;
            case ConvertPath::kByteShuffle:
                ConvertRowShuffle(in, width, layout.bitsPerPixel / 8, offsets, out);
                break;
            default:
                ConvertRowMasks(in, width, layout, red, green, blue, out);
                break;
        }
    }
    return true;
}

}  // namespace lumivo
