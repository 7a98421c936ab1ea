#include "platform/x11/pixel_convert.h"

#include <array>
#include <bit>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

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

uint32_t LoadWord(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

void StoreWord(uint8_t* p, uint32_t v) {
    std::memcpy(p, &v, sizeof(v));
}

}  // namespace

// One row of 4-byte blue-green-red-unused pixels: four pixels are read as four little-endian
// words and written as three, so the loop moves words instead of bytes. Each word is its own
// load and store: an array copied in one piece would travel through the stack.
void ConvertRowBgrxWords(const uint8_t* src, int width, uint8_t* dst) {
    int j = 0;
    for (; j + 4 <= width; j += 4, src += 16, dst += 12) {
        const uint32_t p0 = LoadWord(src), p1 = LoadWord(src + 4);
        const uint32_t p2 = LoadWord(src + 8), p3 = LoadWord(src + 12);
        StoreWord(dst, (p0 & 0x00ffffffu) | (p1 << 24));
        StoreWord(dst + 4, ((p1 >> 8) & 0x0000ffffu) | (p2 << 16));
        StoreWord(dst + 8, ((p2 >> 16) & 0x000000ffu) | (p3 << 8));
    }
    for (; j < width; ++j, src += 4, dst += kOutBytes) std::memcpy(dst, src, kOutBytes);
}

namespace {

void ConvertRowShuffle(const uint8_t* src, int width, int bytesPerPixel, const ByteOffsets& o,
                       uint8_t* dst) {
    for (int j = 0; j < width; ++j, src += bytesPerPixel, dst += kOutBytes) {
        dst[0] = src[o.blue];
        dst[1] = src[o.green];
        dst[2] = src[o.red];
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
// The byte shuffle that takes four 4-byte pixels to twelve blue, green, red bytes at the start
// of a 16-byte group (the rest zero).
__attribute__((target("ssse3"))) __m128i ShuffleOrder(const ByteOffsets& o) {
    auto at = [](int pixel, int offset) { return static_cast<char>(pixel * 4 + offset); };
    return _mm_setr_epi8(at(0, o.blue), at(0, o.green), at(0, o.red), at(1, o.blue), at(1, o.green),
                         at(1, o.red), at(2, o.blue), at(2, o.green), at(2, o.red), at(3, o.blue),
                         at(3, o.green), at(3, o.red), -1, -1, -1, -1);
}

// Any 4-byte layout with whole-byte channels, by byte shuffles on processors that have SSSE3
// (every x86-64 processor since 2006): sixteen pixels are four loads, four shuffles and three
// whole 16-byte stores; the rest of a row goes byte by byte. Returns the pixels done.
__attribute__((target("ssse3"))) int ConvertRow32Shuffle(const uint8_t* src, int width,
                                                         __m128i order, uint8_t* dst) {
    const auto* in = reinterpret_cast<const __m128i*>(src);
    auto* out = reinterpret_cast<__m128i*>(dst);
    int j = 0;
    for (; j + 16 <= width; j += 16, in += 4, out += 3) {
        // Each shuffled group holds 12 bytes at its start; the stores join them end to end.
        const __m128i a = _mm_shuffle_epi8(_mm_loadu_si128(in), order);
        const __m128i b = _mm_shuffle_epi8(_mm_loadu_si128(in + 1), order);
        const __m128i c = _mm_shuffle_epi8(_mm_loadu_si128(in + 2), order);
        const __m128i d = _mm_shuffle_epi8(_mm_loadu_si128(in + 3), order);
        _mm_storeu_si128(out, _mm_or_si128(a, _mm_slli_si128(b, 12)));
        _mm_storeu_si128(out + 1, _mm_or_si128(_mm_srli_si128(b, 4), _mm_slli_si128(c, 8)));
        _mm_storeu_si128(out + 2, _mm_or_si128(_mm_srli_si128(c, 8), _mm_slli_si128(d, 4)));
    }
    return j;
}

// The same with AVX2, eight pixels to a 32-byte register: each half shuffled to twelve bytes,
// the halves joined into 24, stored as 32 bytes of which the next store overwrites the last
// eight; near the row's end, where that would reach past it, the 24 bytes are stored exactly.
// Returns the pixels done.
__attribute__((target("avx2"))) int ConvertRow32Avx2(const uint8_t* src, int width, __m128i order,
                                                     uint8_t* dst) {
    const __m256i order2 = _mm256_broadcastsi128_si256(order);
    const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
    int j = 0;
    for (; j + 8 + 3 <= width; j += 8, src += 32, dst += 24) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src));
        const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(v, order2), join);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), packed);
    }
    // The row's last whole eight pixels: their 24 bytes stored exactly.
    for (; j + 8 <= width; j += 8, src += 32, dst += 24) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src));
        const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(v, order2), join);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm256_castsi256_si128(packed));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 16), _mm256_extracti128_si256(packed, 1));
    }
    return j;
}
#endif

// A 4-byte layout with whole-byte channels, every row: shuffled where the processor can,
// otherwise by words (blue, green, red, unused on a little-endian machine) or byte by byte.
// Row k of dst takes source row height - 1 - k.
void ConvertRows32(const uint8_t* src, size_t srcStride, int width, int height,
                   const ByteOffsets& o, uint8_t* dst, size_t dstStride) {
    const auto rowIn = [&](int k) { return src + static_cast<size_t>(height - 1 - k) * srcStride; };
    const auto rowOut = [&](int k) { return dst + static_cast<size_t>(k) * dstStride; };
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool hasShuffle = __builtin_cpu_supports("ssse3");
    static const bool hasAvx2 = __builtin_cpu_supports("avx2");
    if (hasShuffle) {
        const __m128i order = ShuffleOrder(o);
        for (int k = 0; k < height; ++k) {
            const uint8_t* in = rowIn(k);
            uint8_t* out = rowOut(k);
            const int done = hasAvx2 ? ConvertRow32Avx2(in, width, order, out)
                                     : ConvertRow32Shuffle(in, width, order, out);
            ConvertRowShuffle(in + done * 4, width - done, 4, o, out + done * kOutBytes);
        }
        return;
    }
#endif
    for (int k = 0; k < height; ++k) {
        if (IsPlain(o) && std::endian::native == std::endian::little) {
            ConvertRowBgrxWords(rowIn(k), width, rowOut(k));
        } else {
            ConvertRowShuffle(rowIn(k), width, 4, o, rowOut(k));
        }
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

// The pixel value of Bytes bytes in memory in the given byte order.
template <int Bytes, bool MsbFirst>
uint32_t ReadPixel(const uint8_t* p) {
    uint32_t value = 0;
    for (int b = 0; b < Bytes; ++b) value = (value << 8) | p[MsbFirst ? b : Bytes - 1 - b];
    return value;
}

template <int Bytes, bool MsbFirst>
void ConvertRowMasksOf(const uint8_t* src, int width, const ChannelScale& red,
                       const ChannelScale& green, const ChannelScale& blue, uint8_t* dst) {
    for (int j = 0; j < width; ++j, src += Bytes, dst += kOutBytes) {
        const uint32_t pixel = ReadPixel<Bytes, MsbFirst>(src);
        dst[0] = blue.Of(pixel);
        dst[1] = green.Of(pixel);
        dst[2] = red.Of(pixel);
    }
}

// The pixel size and byte order as constants, so that each pixel is read without a loop.
template <int Bytes>
void ConvertRowMasksSized(const uint8_t* src, int width, bool msbFirst, const ChannelScale& red,
                          const ChannelScale& green, const ChannelScale& blue, uint8_t* dst) {
    if (msbFirst) {
        ConvertRowMasksOf<Bytes, true>(src, width, red, green, blue, dst);
    } else {
        ConvertRowMasksOf<Bytes, false>(src, width, red, green, blue, dst);
    }
}

void ConvertRowMasks(const uint8_t* src, int width, const PixelLayout& layout,
                     const ChannelScale& red, const ChannelScale& green, const ChannelScale& blue,
                     uint8_t* dst) {
    switch (layout.bitsPerPixel) {
        case 8:
            ConvertRowMasksSized<1>(src, width, layout.msbFirst, red, green, blue, dst);
            break;
        case 16:
            ConvertRowMasksSized<2>(src, width, layout.msbFirst, red, green, blue, dst);
            break;
        case 24:
            ConvertRowMasksSized<3>(src, width, layout.msbFirst, red, green, blue, dst);
            break;
        default:
            ConvertRowMasksSized<4>(src, width, layout.msbFirst, red, green, blue, dst);
            break;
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
    if (layout.bitsPerPixel == 32 &&
        (path == ConvertPath::kWordBgrx || path == ConvertPath::kByteShuffle)) {
        ConvertRows32(src, srcStride, width, height, offsets, dst, dstStride);
        return true;
    }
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
            case ConvertPath::kByteShuffle:
                ConvertRowShuffle(in, width, kOutBytes, offsets, out);
                break;
            default:
                ConvertRowMasks(in, width, layout, red, green, blue, out);
                break;
        }
    }
    return true;
}

}  // namespace lumivo
