// The X11 screen with change reports: the DAMAGE extension follows every drawing on the root
// window and its children, and each report hands over what was drawn since the previous one.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/screen_source.h"
#include "platform/x11/x11_display.h"
#include "platform/x11/x11_screen.h"

namespace lumivo {

// Serves the pictures of the X11 screen source it owns and adds change reports. Each report moves
// the damage the server collected for the root window into an XFixes region (taking it off the
// damage, so that the next report starts empty) and reads that region's rectangles, one round
// trip; a report with no damage notification read since the previous one says "nothing" without
// asking the server, except every kAskEvery-th such report, which asks all the same so that a
// damage object the server forgot is found. A report says "unknown" when the display lacks DAMAGE
// or XFIXES 2, on the first report (nothing was followed before), when the screen size changed,
// when the damage requests raised an X error (the damage is then made anew, so the next report
// knows again), when the region has more than kMaxRects rectangles (cheaper to treat as a change
// everywhere), and while the display is gone.
class CX11DamageScreen final : public IScreenSource {
  public:
    static constexpr int kMaxRects = 1024;
    static constexpr int kAskEvery = 16;

    // display must outlive this object; screen reads display's default screen.
    CX11DamageScreen(CX11Display& display, std::unique_ptr<CX11Screen> screen);
    ~CX11DamageScreen() override;
    CX11DamageScreen(const CX11DamageScreen&) = delete;
    CX11DamageScreen& operator=(const CX11DamageScreen&) = delete;

    // Whether the display offers what the reports need.
    [[nodiscard]] bool HasDamage() const { return m_bAvailable; }
    // The damage object now in use (0: none); tests use it to make the server forget it.
    [[nodiscard]] XID DamageHandle() const { return m_damage; }
    [[nodiscard]] CX11Screen& Screen() { return *m_pScreen; }

    bool GetScreenSize(int& width, int& height) override;
    bool CopyRect(int x, int y, int width, int height, uint8_t* dst) override;
    bool CopyRectTo(int x, int y, const PixelView& dst) override;
    void TakeChanges(ScreenChanges& changes) override;
    // 0 while a damage notification was read since the last report (or the reports cannot
    // follow the damage); kWaitsForWake otherwise. Reads what the connection holds, without
    // waiting; the wake runs when the display's event reading finds a notification.
    uint32_t MsUntilChangeReport() override;
    void SetChangeWake(std::function<void()> wake) override { m_fnWake = std::move(wake); }

  private:
    // Makes the damage object and the region; false (and none) when the server refused them.
    bool StartTracking();
    void StopTracking();

    CX11Display& m_rDisplay;
    std::unique_ptr<CX11Screen> m_pScreen;
    bool m_bAvailable = false;
    XID m_damage = 0;
    XID m_region = 0;
    int m_nWidth = -1;  // screen size at the previous report
    int m_nHeight = -1;
    int m_nDamageEventBase = 0;
    bool m_bDamaged = true;  // a damage notification came since the last report
    bool m_bQuiet = false;   // reading events for a report of its own: no wake
    int m_nUnasked = 0;      // reports in a row answered without asking the server
    std::function<void()> m_fnWake;
};

}  // namespace lumivo
