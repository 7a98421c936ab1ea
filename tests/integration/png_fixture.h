// Test support: writing and reading small RGB PNG files with libpng.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lumivo::testing_support {

// A top-down picture, 3 bytes per pixel in red, green, blue order.
struct RgbPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
};

// A deterministic picture with structure in every block: gradients, stripes and a checker.
RgbPicture MakeTestPicture(int width, int height, uint32_t seed);
bool WritePng(const std::string& path, const RgbPicture& picture);
// Reads an 8-bit RGB PNG from a file (false for anything else).
bool ReadPng(const std::string& path, RgbPicture& picture);
// The same from a PNG stream in memory.
bool DecodePngBytes(const uint8_t* data, size_t size, RgbPicture& picture);
// Pixels of the rectangle [x0, x1) x [y0, y1) that differ between two pictures of one size.
int ChangedPixels(const RgbPicture& a, const RgbPicture& b, int x0, int y0, int x1, int y1);

}  // namespace lumivo::testing_support
