// Conversion of a true-colour picture as an X server delivers it (any depth, bits per pixel,
// byte order and channel masks) into the packed bottom-up blue-green-red picture the server's
// capture works on. Free of X headers, so that it is tested and measured without a display.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lumivo {

// How one pixel is stored: bits per pixel (8, 16, 24 or 32), the byte order of a pixel in memory
// (most significant byte first or not) and the bits of each channel in the pixel value.
struct PixelLayout {
    int bitsPerPixel = 32;
    bool msbFirst = false;
    uint32_t redMask = 0xff0000;
    uint32_t greenMask = 0x00ff00;
    uint32_t blueMask = 0x0000ff;
};

// The loop a layout is converted with, fastest first.
enum class ConvertPath {
    kCopy,         // 3 bytes per pixel already blue, green, red: rows copied
    kWordBgrx,     // 4 bytes per pixel blue, green, red, unused on a little-endian machine
    kByteShuffle,  // channels on whole bytes in any order, 3 or 4 bytes per pixel
    kMasks,        // anything else: each channel cut out by its mask and widened to 8 bits
    kUnsupported,  // a layout no loop handles (no mask, or a pixel size not listed above)
};

[[nodiscard]] ConvertPath ChooseConvertPath(const PixelLayout& layout);

// Converts width x height pixels of src (top-down rows, srcStride bytes apart) into dst as a
// bottom-up picture: the bottom source row goes to dst, the one above it to dst + dstStride, and
// so on; each row is width * 3 bytes blue, green, red. Channels narrower than 8 bits are widened
// so that their largest value becomes 255. False (and nothing written) for an unsupported layout.
bool ConvertToBottomUpBgr(const PixelLayout& layout, const uint8_t* src, size_t srcStride,
                          int width, int height, uint8_t* dst, size_t dstStride);

}  // namespace lumivo
