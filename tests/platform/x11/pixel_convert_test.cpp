// Conversion of every common true-colour layout into the packed bottom-up blue-green-red picture:
// each case builds a picture in that layout, with the bytes an X server would deliver, and
// checks every converted pixel against the colour it was made from.
#include "platform/x11/pixel_convert.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

namespace lumivo {
namespace {

struct Rgb {
    uint8_t r, g, b;
};

// The colours of the test picture: the primaries and white are exact in every layout; the mixed
// ones show whether a channel is widened correctly.
const Rgb kColours[] = {{255, 0, 0}, {0, 255, 0},   {0, 0, 255},   {255, 255, 255},
                        {0, 0, 0},   {128, 64, 32}, {17, 200, 99}, {1, 2, 254}};
constexpr int kColourCount = sizeof(kColours) / sizeof(kColours[0]);

// A channel's 8-bit value stored in a mask's bits, keeping the top bits; and what a reader of
// those bits should get back (the stored value scaled so that all ones is 255).
uint32_t Store(uint8_t value, uint32_t mask) {
    const int bits = std::popcount(mask);
    const int shift = std::countr_zero(mask);
    const uint32_t v = bits >= 8 ? (uint32_t{value} << (bits - 8)) : (value >> (8 - bits));
    return (v << shift) & mask;
}
uint8_t Expected(uint8_t value, uint32_t mask) {
    const int bits = std::popcount(mask);
    if (bits >= 8) return value;
    const uint32_t stored = value >> (8 - bits);
    const uint32_t largest = (1u << bits) - 1;
    return static_cast<uint8_t>((stored * 255 + largest / 2) / largest);
}

// Picture width x height in the layout, top-down, stride bytes per row (padding filled with a
// marker that must never show up), pixel (j, i) having colour (i * width + j) mod colour count.
std::vector<uint8_t> MakePicture(const PixelLayout& layout, int width, int height, size_t stride) {
    std::vector<uint8_t> bytes(stride * height, 0xA5);
    const int bpp = layout.bitsPerPixel / 8;
    for (int i = 0; i < height; ++i) {
        for (int j = 0; j < width; ++j) {
            const Rgb& c = kColours[(i * width + j) % kColourCount];
            uint32_t value = Store(c.r, layout.redMask) | Store(c.g, layout.greenMask) |
                             Store(c.b, layout.blueMask);
            uint8_t* p = &bytes[i * stride + j * bpp];
            for (int k = 0; k < bpp; ++k) {
                const int byte = layout.msbFirst ? bpp - 1 - k : k;
                p[k] = static_cast<uint8_t>(value >> (8 * byte));
            }
        }
    }
    return bytes;
}

struct LayoutCase {
    const char* name;
    PixelLayout layout;
    ConvertPath path;
};

const LayoutCase kLayouts[] = {
    // 32 bits per pixel, depth 24: what nearly every X server runs today.
    {"bgrx32_lsb", {32, false, 0xff0000, 0x00ff00, 0x0000ff}, ConvertPath::kWordBgrx},
    {"bgrx32_msb", {32, true, 0xff0000, 0x00ff00, 0x0000ff}, ConvertPath::kByteShuffle},
    {"rgbx32_lsb", {32, false, 0x0000ff, 0x00ff00, 0xff0000}, ConvertPath::kByteShuffle},
    {"rgbx32_msb", {32, true, 0x0000ff, 0x00ff00, 0xff0000}, ConvertPath::kByteShuffle},
    {"high_bytes32", {32, false, 0xff000000, 0x00ff0000, 0x0000ff00}, ConvertPath::kByteShuffle},
    // 24 bits per pixel, packed.
    {"bgr24_lsb", {24, false, 0xff0000, 0x00ff00, 0x0000ff}, ConvertPath::kCopy},
    {"bgr24_msb", {24, true, 0xff0000, 0x00ff00, 0x0000ff}, ConvertPath::kByteShuffle},
    {"rgb24_lsb", {24, false, 0x0000ff, 0x00ff00, 0xff0000}, ConvertPath::kByteShuffle},
    // Depth 30 (10 bits a channel), 16, 15 and 8 (3-3-2 true colour).
    {"depth30", {32, false, 0x3ff00000, 0x000ffc00, 0x000003ff}, ConvertPath::kMasks},
    {"rgb565_lsb", {16, false, 0xf800, 0x07e0, 0x001f}, ConvertPath::kMasks},
    {"rgb565_msb", {16, true, 0xf800, 0x07e0, 0x001f}, ConvertPath::kMasks},
    {"bgr565_lsb", {16, false, 0x001f, 0x07e0, 0xf800}, ConvertPath::kMasks},
    {"rgb555_lsb", {16, false, 0x7c00, 0x03e0, 0x001f}, ConvertPath::kMasks},
    {"rgb332", {8, false, 0xe0, 0x1c, 0x03}, ConvertPath::kMasks},
};

TEST(PixelConvertTest, EveryLayoutGivesItsColoursBottomUpInBlueGreenRed) {
    // Widths below, at and past one group of the wide loops (4, 8 and 16 pixels), with every
    // remainder after groups of four and near the end of the 8-pixel loop; strides with padding
    // on both sides, the output's padding checked untouched.
    constexpr size_t kGap = 5;
    for (const LayoutCase& c : kLayouts) {
        for (int width : {1, 4, 7, 8, 9, 10, 11, 13, 16, 19, 24, 37, 64}) {
            SCOPED_TRACE(std::string(c.name) + " width " + std::to_string(width));
            EXPECT_EQ(ChooseConvertPath(c.layout), c.path);
            const int height = 5;
            const size_t stride = static_cast<size_t>(width) * (c.layout.bitsPerPixel / 8) + 6;
            const std::vector<uint8_t> src = MakePicture(c.layout, width, height, stride);
            const size_t dstStride = static_cast<size_t>(width) * 3 + kGap;
            std::vector<uint8_t> dst(dstStride * height, 0x5A);
            ASSERT_TRUE(ConvertToBottomUpBgr(c.layout, src.data(), stride, width, height,
                                             dst.data(), dstStride));
            for (int k = 0; k < height; ++k) {
                const int i = height - 1 - k;  // row k of the output is source row i
                for (int j = 0; j < width; ++j) {
                    const Rgb& colour = kColours[(i * width + j) % kColourCount];
                    const uint8_t* p = &dst[static_cast<size_t>(k) * dstStride + j * 3];
                    ASSERT_EQ(p[0], Expected(colour.b, c.layout.blueMask))
                        << "blue " << j << "," << i;
                    ASSERT_EQ(p[1], Expected(colour.g, c.layout.greenMask))
                        << "green " << j << "," << i;
                    ASSERT_EQ(p[2], Expected(colour.r, c.layout.redMask))
                        << "red " << j << "," << i;
                }
                for (size_t g = 0; g < kGap; ++g) {
                    ASSERT_EQ(dst[static_cast<size_t>(k) * dstStride + width * 3 + g], 0x5A)
                        << "padding after row " << k;
                }
            }
        }
    }
}

TEST(PixelConvertTest, PortableWordLoopMatchesTheByteLoop) {
    // The loop machines without SSSE3 take, for every remainder after its groups of four.
    const PixelLayout layout{32, false, 0xff0000, 0x00ff00, 0x0000ff};
    for (int width = 0; width <= 21; ++width) {
        const std::vector<uint8_t> src = MakePicture(layout, width, 1, size_t(width) * 4);
        std::vector<uint8_t> words(size_t(width) * 3 + 4, 0xEE);
        ConvertRowBgrxWords(src.data(), width, words.data());
        for (int j = 0; j < width; ++j) {
            const Rgb& c = kColours[j % kColourCount];
            ASSERT_EQ(words[j * 3 + 0], c.b) << width << " " << j;
            ASSERT_EQ(words[j * 3 + 1], c.g) << width << " " << j;
            ASSERT_EQ(words[j * 3 + 2], c.r) << width << " " << j;
        }
        EXPECT_EQ(words[size_t(width) * 3], 0xEE) << "wrote past the row at width " << width;
    }
}

TEST(PixelConvertTest, NarrowChannelsWidenToFullRange) {
    // 5 and 6 bits: all ones is 255, zero is 0, and the steps in between are rounded.
    const PixelLayout rgb565{16, false, 0xf800, 0x07e0, 0x001f};
    const uint16_t pixels[] = {0xffff, 0x0000, 0x8410};  // white, black, 16/31 32/63 16/31
    uint8_t src[sizeof(pixels)];
    std::memcpy(src, pixels, sizeof(pixels));
    if (std::endian::native == std::endian::big) {
        for (size_t i = 0; i < sizeof(src); i += 2) std::swap(src[i], src[i + 1]);
    }
    uint8_t dst[9] = {};
    ASSERT_TRUE(ConvertToBottomUpBgr(rgb565, src, sizeof(src), 3, 1, dst, 9));
    const uint8_t expected[9] = {255, 255, 255, 0, 0, 0, 132, 130, 132};
    EXPECT_EQ(std::vector<uint8_t>(dst, dst + 9), std::vector<uint8_t>(expected, expected + 9));
}

TEST(PixelConvertTest, WritesIntoASubRectangleOfALargerPicture) {
    // A 2 x 2 picture placed at column 1, row 1 of a 4 x 3 output: only those pixels change.
    const PixelLayout layout{32, false, 0xff0000, 0x00ff00, 0x0000ff};
    const uint32_t pixels[4] = {0x000001, 0x000002, 0x000003, 0x000004};  // blue 1..4, top-down
    uint8_t src[16];
    std::memcpy(src, pixels, sizeof(src));
    std::vector<uint8_t> out(4 * 3 * 3, 0xEE);
    ASSERT_TRUE(ConvertToBottomUpBgr(layout, src, 8, 2, 2, &out[(1 * 4 + 1) * 3], 4 * 3));
    auto blue = [&](int col, int row) { return out[(row * 4 + col) * 3]; };
    EXPECT_EQ(blue(1, 1), 3);  // bottom source row first
    EXPECT_EQ(blue(2, 1), 4);
    EXPECT_EQ(blue(1, 2), 1);
    EXPECT_EQ(blue(2, 2), 2);
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 4; ++col) {
            if (row >= 1 && col >= 1 && col <= 2) continue;
            EXPECT_EQ(blue(col, row), 0xEE) << col << "," << row;
        }
    }
}

TEST(PixelConvertTest, LayoutsWithoutTrueColourAreRefusedUntouched) {
    const PixelLayout refused[] = {
        {8, false, 0, 0, 0},                   // colour-mapped: no masks
        {12, false, 0xf00, 0x0f0, 0x00f},      // no such pixel size
        {16, false, 0xf0000, 0x07e0, 0x001f},  // a mask beyond the pixel
    };
    for (const PixelLayout& layout : refused) {
        EXPECT_EQ(ChooseConvertPath(layout), ConvertPath::kUnsupported);
        uint8_t src[16] = {};
        uint8_t dst[6] = {9, 9, 9, 9, 9, 9};
        EXPECT_FALSE(ConvertToBottomUpBgr(layout, src, 8, 2, 1, dst, 6));
        EXPECT_EQ(dst[0], 9);
    }
}

}  // namespace
}  // namespace lumivo
