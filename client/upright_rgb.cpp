#include "client/upright_rgb.h"

#include <cstring>

namespace lumivo {

void CopyUprightRgb(const uint8_t* pixels, int32_t width, int32_t height, uint8_t* out,
                    size_t outStride) {
    const size_t stride = static_cast<size_t>(width) * 3;
    for (int32_t row = 0; row < height; ++row) {
        // The top line of the picture is the last memory row.
        const uint8_t* src = pixels + static_cast<size_t>(height - 1 - row) * stride;
        uint8_t* dst = out + static_cast<size_t>(row) * outStride;
        for (int32_t x = 0; x < width; ++x, src += 3, dst += 3) {
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
        }
    }
}

void CopyUprightXrgb(const uint8_t* pixels, int32_t width, int32_t height, uint8_t* out,
                     size_t outStride) {
    const size_t stride = static_cast<size_t>(width) * 3;
    for (int32_t row = 0; row < height; ++row) {
        const uint8_t* src = pixels + static_cast<size_t>(height - 1 - row) * stride;
        uint8_t* dst = out + static_cast<size_t>(row) * outStride;
        for (int32_t x = 0; x < width; ++x, src += 3, dst += 4) {
            const uint32_t word = 0xff000000u | static_cast<uint32_t>(src[2]) << 16 |
                                  static_cast<uint32_t>(src[1]) << 8 | src[0];
            std::memcpy(dst, &word, sizeof word);
        }
    }
}

}  // namespace lumivo
