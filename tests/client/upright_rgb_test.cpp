// The back buffer turned upright for the snapshot (red, green, blue bytes) and for the window
// (0xffRRGGBB words): rows top first, channels swapped, rows written at the given distance and
// the bytes between them left alone.
#include "client/upright_rgb.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace lumivo {
namespace {

// A 3 x 2 back buffer, bottom row first, each pixel blue, green, red: the top row's pixels
// are (1,2,3) (4,5,6) (7,8,9) as red, green, blue; the bottom row's (10,...) (13,...) (16,...).
const std::vector<uint8_t> kBackBuffer = {12, 11, 10, 15, 14, 13, 18, 17, 16,
                                          3,  2,  1,  6,  5,  4,  9,  8,  7};
constexpr int kWidth = 3, kHeight = 2;

TEST(UprightRgbTest, RowsComeTopFirstAsRedGreenBlueAtTheStride) {
    constexpr size_t kStride = kWidth * 3 + 2;
    std::vector<uint8_t> out(kStride * kHeight, 0xee);
    CopyUprightRgb(kBackBuffer.data(), kWidth, kHeight, out.data(), kStride);
    const std::vector<uint8_t> expected = {1,  2,  3,  4,  5,  6,  7,  8,  9,  0xee, 0xee,
                                           10, 11, 12, 13, 14, 15, 16, 17, 18, 0xee, 0xee};
    EXPECT_EQ(out, expected);
}

TEST(UprightRgbTest, WordsAreOpaqueRedGreenBlueTopFirstAtTheStride) {
    constexpr size_t kStride = kWidth * 4 + 4;
    std::vector<uint8_t> out(kStride * kHeight, 0xee);
    CopyUprightXrgb(kBackBuffer.data(), kWidth, kHeight, out.data(), kStride);
    const uint32_t expected[kHeight][kWidth + 1] = {
        {0xff010203, 0xff040506, 0xff070809, 0xeeeeeeee},
        {0xff0a0b0c, 0xff0d0e0f, 0xff101112, 0xeeeeeeee}};
    for (int row = 0; row < kHeight; ++row) {
        for (int x = 0; x <= kWidth; ++x) {
            uint32_t word = 0;
            std::memcpy(&word, &out[row * kStride + x * 4], sizeof word);
            EXPECT_EQ(word, expected[row][x]) << "row " << row << " column " << x;
        }
    }
}

}  // namespace
}  // namespace lumivo
