// The screen of the device a desktop client stands in for: 240 x 320 held upright (portrait),
// 320 x 240 turned (landscape). A desktop's own screen is nearly always landscape, so its
// orientation would say nothing about the device's; the user turns the emulated device instead.
#pragma once

#include <cstdint>

#include "platform/screen_metrics.h"

namespace lumivo {

class CLumivoClient;

class CEmulatedDeviceScreen final : public IScreenMetrics {
  public:
    static constexpr int32_t kShortSide = 240;
    static constexpr int32_t kLongSide = 320;

    explicit CEmulatedDeviceScreen(bool portrait = true) : m_bPortrait(portrait) {}

    void GetScreenSize(int32_t& width, int32_t& height) override {
        width = m_bPortrait ? kShortSide : kLongSide;
        height = m_bPortrait ? kLongSide : kShortSide;
    }
    void SetPortrait(bool portrait) { m_bPortrait = portrait; }
    [[nodiscard]] bool IsPortrait() const { return m_bPortrait; }

  private:
    bool m_bPortrait;
};

// The device turns: the screen takes the new orientation and the remote view follows it as it
// does on a size change (new view size, zoom dropped, the server told when logged in).
void TurnDevice(CLumivoClient& client, CEmulatedDeviceScreen& screen, bool portrait);

}  // namespace lumivo
