// The size of the device's screen, which tells its orientation.
#pragma once

#include <cstdint>

namespace lumivo {

class IScreenMetrics {
  public:
    virtual ~IScreenMetrics() = default;
    // Screen width and height in pixels as they are now (they swap when the device turns).
    virtual void GetScreenSize(int32_t& width, int32_t& height) = 0;
};

}  // namespace lumivo
