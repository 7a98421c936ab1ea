// The screen size from GetSystemMetrics: on the device, its orientation as held.
#pragma once

#include <windows.h>

#include "platform/screen_metrics.h"

namespace lumivo {

class CSystemScreenMetrics final : public IScreenMetrics {
  public:
    void GetScreenSize(int32_t& width, int32_t& height) override {
        width = GetSystemMetrics(SM_CXSCREEN);
        height = GetSystemMetrics(SM_CYSCREEN);
    }
};

}  // namespace lumivo
