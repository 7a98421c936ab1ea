// The back buffer as a person sees it: rows top first (the bottom-up memory rows reversed), each
// pixel as red, green, blue (the memory holds blue, green, red).
#pragma once

#include <cstddef>
#include <cstdint>

namespace lumivo {

// Writes the width x height back buffer at pixels (layout of platform/back_buffer.h) to out:
// height rows of width x 3 bytes, each row outStride bytes after the one before (at least
// width x 3).
void CopyUprightRgb(const uint8_t* pixels, int32_t width, int32_t height, uint8_t* out,
                    size_t outStride);

// The same as 32-bit words 0xffRRGGBB in the machine's byte order, each row outStride bytes
// after the one before (at least width x 4): the layout windows draw from without converting.
void CopyUprightXrgb(const uint8_t* pixels, int32_t width, int32_t height, uint8_t* out,
                     size_t outStride);

}  // namespace lumivo
