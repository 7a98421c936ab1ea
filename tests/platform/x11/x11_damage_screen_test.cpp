// Change reports of the X11 screen on a private Xvfb: drawings at known places come back as
// exactly the rectangles drawn, once; a display without DAMAGE, a damage the server forgot and a
// display that went away say "unknown".
// gtest first: Xlib defines macros (None, Bool, Status) that its headers use as names.
#include <gtest/gtest.h>

#include "platform/x11/x11_damage_screen.h"

#include <X11/extensions/Xdamage.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/x11/x11_display.h"
#include "platform/x11/x11_screen.h"
#include "tests/platform/x11/x11_test_window.h"
#include "tests/support/x11_resize.h"
#include "tests/support/xvfb_server.h"

namespace lumivo {
namespace {

using testing_support::TestWindow;
using testing_support::XvfbServer;

constexpr int kScreenW = 320;
constexpr int kScreenH = 240;
// The test window, in screen pixels.
constexpr int kWinX = 20, kWinY = 10, kWinW = 280, kWinH = 200;

// Which screen pixels a list of rectangles covers (parts off the screen are dropped).
std::vector<uint8_t> Coverage(const std::vector<ScreenRect>& rects) {
    std::vector<uint8_t> covered(kScreenW * kScreenH, 0);
    for (const ScreenRect& r : rects) {
        for (int y = std::max(r.y, 0); y < std::min(r.y + r.height, kScreenH); ++y) {
            for (int x = std::max(r.x, 0); x < std::min(r.x + r.width, kScreenW); ++x) {
                covered[y * kScreenW + x] = 1;
            }
        }
    }
    return covered;
}

class X11DamageScreenTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(xvfb.Started()) << xvfb.Log();
        ASSERT_TRUE(damage.HasDamage());
    }
    // Shows the test window and takes the first two reports: the first knows nothing (nothing
    // was followed before it), the second knows that nothing was drawn since.
    void ShowWindowAndSettle() {
        ASSERT_TRUE(window.Show());
        damage.TakeChanges(changes);
        EXPECT_FALSE(changes.known) << "nothing was followed before the first report";
        damage.TakeChanges(changes);
        ASSERT_TRUE(changes.known);
        EXPECT_TRUE(changes.rects.empty()) << "nothing was drawn";
    }

    // In this order: the display opens on the Xvfb that the first member starts.
    XvfbServer xvfb{std::to_string(kScreenW) + "x" + std::to_string(kScreenH) + "x24", {"-br"}};
    CX11Display display;
    CX11DamageScreen damage{display, std::make_unique<CX11Screen>(display)};
    TestWindow window{kWinX, kWinY, kWinW, kWinH};
    ScreenChanges changes;
};

TEST_F(X11DamageScreenTest, DrawingsComeBackAsTheRectanglesDrawnOnce) {
    ShowWindowAndSettle();

    struct Drawing {
        const char* name;
        std::vector<ScreenRect> fills;  // window pixels
    };
    const Drawing drawings[] = {
        {"one square", {{50, 40, 32, 32}}},
        {"one pixel at the window's corner", {{0, 0, 1, 1}}},
        {"two apart", {{5, 5, 10, 20}, {200, 150, 40, 30}}},
        {"overlapping", {{100, 100, 50, 50}, {120, 90, 10, 100}}},
        {"reaching past the window", {{260, 180, 100, 100}}},
    };
    for (const Drawing& d : drawings) {
        std::vector<ScreenRect> expected;
        for (const ScreenRect& f : d.fills) {
            window.Fill(f.x, f.y, f.width, f.height, 200, 10, 90);
            // What the window shows of it, in screen pixels.
            const int right = std::min(f.x + f.width, kWinW);
            const int bottom = std::min(f.y + f.height, kWinH);
            expected.push_back({kWinX + f.x, kWinY + f.y, right - f.x, bottom - f.y});
        }
        damage.TakeChanges(changes);
        ASSERT_TRUE(changes.known) << d.name;
        // The region is the exact union of what was drawn: no pixel missed, none added.
        EXPECT_EQ(Coverage(changes.rects), Coverage(expected)) << d.name;
        damage.TakeChanges(changes);
        EXPECT_TRUE(changes.known && changes.rects.empty()) << d.name << ": reported twice";
    }
    EXPECT_EQ(display.UntrappedErrors(), 0u);
}

TEST_F(X11DamageScreenTest, AForgottenDamageIsFoundWithinAFewReportsThenReportsAgain) {
    ShowWindowAndSettle();
    // The server forgets the damage object: the requests of the next report fail.
    XDamageDestroy(display.Get(), damage.DamageHandle());
    XSync(display.Get(), False);
    window.Fill(10, 10, 8, 8, 1, 2, 3);
    // No notification comes from a forgotten damage: one of the next kAskEvery reports asks.
    int reports = 0;
    do {
        damage.TakeChanges(changes);
        ++reports;
        if (!changes.known) break;
        EXPECT_TRUE(changes.rects.empty()) << "reported without asking";
    } while (reports < CX11DamageScreen::kAskEvery);
    EXPECT_FALSE(changes.known) << "after an X error";
    // A new damage starts out as the whole screen, which is more than changed: allowed.
    window.Fill(30, 30, 8, 8, 4, 5, 6);
    damage.TakeChanges(changes);
    ASSERT_TRUE(changes.known) << "a new damage follows the screen again";
    EXPECT_EQ(Coverage(changes.rects)[(kWinY + 30) * kScreenW + kWinX + 30], 1);
    window.Fill(60, 50, 8, 8, 7, 8, 9);
    damage.TakeChanges(changes);
    ASSERT_TRUE(changes.known);
    EXPECT_EQ(Coverage(changes.rects), Coverage({{kWinX + 60, kWinY + 50, 8, 8}}));
}

// A thousand isolated pixels drawn at once: the server may merge them into fewer rectangles
// (Xvfb gives their bounding box), the report (or "unknown") never misses one, and the damage is
// taken all the same, so the next report starts empty.
TEST_F(X11DamageScreenTest, ManySmallDrawingsAreAllCovered) {
    ShowWindowAndSettle();
    Display* dpy = window.Connection();
    GC gc = XCreateGC(dpy, window.Id(), 0, nullptr);
    XSetForeground(dpy, gc, WhitePixel(dpy, DefaultScreen(dpy)));
    std::vector<ScreenRect> drawn;
    for (int y = 0; y < kWinH && drawn.size() <= 1100; y += 2) {
        for (int x = 0; x < kWinW && drawn.size() <= 1100; x += 2) {
            XFillRectangle(dpy, window.Id(), gc, x, y, 1, 1);
            drawn.push_back({kWinX + x, kWinY + y, 1, 1});
        }
    }
    XFreeGC(dpy, gc);
    XSync(dpy, False);
    damage.TakeChanges(changes);
    if (changes.known) {
        EXPECT_LE(changes.rects.size(), static_cast<size_t>(CX11DamageScreen::kMaxRects));
        const auto want = Coverage(drawn);
        const auto got = Coverage(changes.rects);
        for (size_t p = 0; p < want.size(); ++p) {
            ASSERT_TRUE(!want[p] || got[p]) << "pixel " << p % kScreenW << "," << p / kScreenW;
        }
    }
    damage.TakeChanges(changes);
    EXPECT_TRUE(changes.known && changes.rects.empty());
}

// A new screen size is a change everywhere: the first report after it says "unknown", and the
// reports after that follow the drawings again.
TEST_F(X11DamageScreenTest, ASizeChangeIsUnknownOnce) {
    ShowWindowAndSettle();
    ASSERT_TRUE(testing_support::ResizeScreen(window.Connection(), 200, 150));
    // The announcement travels asynchronously; reports stay known until it has arrived.
    const auto deadline = std::chrono::steady_clock::now() + testing_support::kXEventTimeout;
    int width = 0, height = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        damage.TakeChanges(changes);
        if (!changes.known) break;
        pollfd pfd{display.ConnectionFd(), POLLIN, 0};
        ::poll(&pfd, 1, 100);
    }
    EXPECT_FALSE(changes.known) << "the size change was not seen";
    ASSERT_TRUE(display.GetScreenSize(width, height));
    EXPECT_EQ(width, 200);
    window.Fill(5, 5, 4, 4, 9, 9, 9);
    damage.TakeChanges(changes);
    ASSERT_TRUE(changes.known);
    EXPECT_EQ(Coverage(changes.rects)[(kWinY + 5) * kScreenW + kWinX + 5], 1);
}

// A display without DAMAGE, and one that goes away, give "unknown" in every report and end
// nothing. (No window of the test's own here: its connection would break with the display.)
TEST(X11DamageUnknownTest, NoExtensionOrNoDisplayMeansUnknown) {
    struct Case {
        const char* name;
        std::vector<std::string> xvfbArgs;
        bool hasDamage;
        bool killDisplay;
    };
    const Case cases[] = {
        {"without DAMAGE", {"-br", "-extension", "DAMAGE"}, false, false},
        {"display gone", {"-br"}, true, true},
    };
    for (const Case& c : cases) {
        XvfbServer xvfb("320x240x24", c.xvfbArgs);
        ASSERT_TRUE(xvfb.Started()) << xvfb.Log();
        CX11Display display;
        CX11DamageScreen damage(display, std::make_unique<CX11Screen>(display));
        EXPECT_EQ(damage.HasDamage(), c.hasDamage) << c.name;
        ScreenChanges changes;
        damage.TakeChanges(changes);
        if (c.killDisplay) xvfb.Kill();
        for (int n = 0; n < 3; ++n) {
            changes.known = true;
            damage.TakeChanges(changes);
            EXPECT_FALSE(changes.known) << c.name;
        }
        // Pictures are served as long as the display is there.
        std::vector<uint8_t> picture(16 * 16 * 3, 0x55);
        EXPECT_EQ(damage.CopyRect(0, 0, 16, 16, picture.data()), !c.killDisplay) << c.name;
        if (!c.killDisplay) {
            EXPECT_EQ(picture[0], 0) << c.name;
        }
    }
}

}  // namespace
}  // namespace lumivo
