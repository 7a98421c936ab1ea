// Test support: the box-filter sampling rule written out literally, one floating-point walk per
// destination pixel. The scaler's tests and its benchmark measure it against this.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lumivo::testing_support {

inline void ReferenceScale(const uint8_t* src, int sw, int sh, int sbpp, uint8_t* dst, int dw,
                           int dh, int dbpp) {
    if (dh < 1) return;
    const float sx = static_cast<float>(static_cast<double>(sw) / dw);
    const float sy = static_cast<float>(static_cast<double>(sh) / dh);
    const double step = 0.4f;
    for (int i = 0; i < dh; ++i) {
        for (int j = 0; j < dw; ++j) {
            unsigned sums[4] = {0, 0, 0, 0};
            unsigned count = 0;
            double y = i * static_cast<double>(sy) - static_cast<double>(sy) * 0.5 * step;
            double x = j * static_cast<double>(sx) - static_cast<double>(sx) * 0.5 * step;
            if (0 < sy) {
                double row = 0.0;
                do {
                    const int ty = static_cast<int>(y);
                    if (0 < sx) {
                        double col = 0.0;
                        do {
                            const int tx = static_cast<int>(x);
                            if (0 <= tx && tx < sw && 0 <= ty && ty < sh) {
                                const uint8_t* p = src + (static_cast<size_t>(ty) * sw + tx) * sbpp;
                                for (int c = 0; c < sbpp; ++c) sums[c] += p[c];
                                ++count;
                            }
                            col += 1.0;
                            x += step;
                        } while (col < sx);
                    }
                    row += 1.0;
                    y += step;
                } while (row < sy);
            }
            if (count >= 2) {
                for (int c = 0; c < 3; ++c) {
                    sums[c] /= count;
                    if (sums[c] > 255) sums[c] = 255;
                }
            }
            uint8_t* d = dst + (static_cast<size_t>(i) * dw + j) * dbpp;
            for (int c = 0; c < dbpp; ++c) d[c] = static_cast<uint8_t>(sums[c]);
        }
    }
}

}  // namespace lumivo::testing_support
