// The screen as the server sees it: its size and copies of any rectangle of it.
#pragma once

#include <cstdint>

namespace lumivo {

class IScreenSource {
public:
    virtual ~IScreenSource() = default;
    // Current screen size in pixels; false when no screen is available.
    [[nodiscard]] virtual bool GetScreenSize(int& width, int& height) = 0;
    // Copies the rectangle with top-left corner (x, y), in screen pixels with y growing downwards,
    // and size width x height into dst as a packed bottom-up blue-green-red picture
    // (width * height * 3 bytes, row 0 = bottom row of the rectangle). Parts of the rectangle that
    // lie outside the screen come out black. False when the screen cannot be read.
    [[nodiscard]] virtual bool CopyRect(int x, int y, int width, int height, uint8_t* dst) = 0;
};

}  // namespace lumivo
