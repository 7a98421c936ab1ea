// The X11 screen source on a private Xvfb: a window painted in known colours is captured at the
// right place and in the right channel order at every depth Xvfb offers in true colour, through
// shared memory and through XGetImage; a screen that shrinks is followed; a display that goes
// away ends reads without ending the process.
// gtest first: Xlib defines macros (None, Bool, Status) that its headers use as names.
#include <gtest/gtest.h>

#include "platform/x11/x11_screen.h"

#include <cstring>
#include <vector>

#include "platform/x11/x11_display.h"
#include "tests/platform/x11/x11_test_window.h"
#include "tests/support/x11_resize.h"
#include "tests/support/xvfb_server.h"

namespace lumivo {
namespace {

using testing_support::TestWindow;
using testing_support::XvfbServer;

constexpr int kScreenW = 320;
constexpr int kScreenH = 240;
// The test window and its four quadrants.
constexpr int kWinX = 40, kWinY = 30, kWinW = 100, kWinH = 60;

struct Colour {
    uint8_t r, g, b;
};
constexpr Colour kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255},
    kBlack{0, 0, 0};

// The colour the test window shows at screen (x, y).
Colour Painted(int x, int y) {
    if (x < kWinX || y < kWinY || x >= kWinX + kWinW || y >= kWinY + kWinH) return kBlack;
    const bool right = x >= kWinX + kWinW / 2;
    const bool lower = y >= kWinY + kWinH / 2;
    return lower ? (right ? kWhite : kBlue) : (right ? kGreen : kRed);
}

// Pixel (x, y) of a rectangle's picture (x, y from its top-left; rows stored bottom-up).
Colour At(const std::vector<uint8_t>& picture, int width, int height, int x, int y) {
    const uint8_t* p = &picture[(static_cast<size_t>(height - 1 - y) * width + x) * 3];
    return {p[2], p[1], p[0]};
}

::testing::AssertionResult SameColour(Colour a, Colour b) {
    if (a.r == b.r && a.g == b.g && a.b == b.b) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "rgb(" << +a.r << "," << +a.g << "," << +a.b << ") instead of rgb(" << +b.r << ","
           << +b.g << "," << +b.b << ")";
}

struct CaptureCase {
    const char* depth;    // Xvfb's "WxHxD" depth part
    bool useShm;          // the source is asked to use shared memory
    bool serverHasShm;    // the X server offers it (false: started without the extension)
    bool remote = false;  // reached over TCP, as a remote display is: shared memory is refused
};

class X11ScreenCaptureTest : public ::testing::TestWithParam<CaptureCase> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(xvfb.Started()) << xvfb.Log();
        ASSERT_TRUE(window.IsOpen());
        ASSERT_TRUE(window.Show());
        const int w = kWinW / 2, h = kWinH / 2;
        window.Fill(0, 0, w, h, 255, 0, 0);
        window.Fill(w, 0, w, h, 0, 255, 0);
        window.Fill(0, h, w, h, 0, 0, 255);
        window.Fill(w, h, w, h, 255, 255, 255);
        ASSERT_TRUE(display.IsOpen());
        ASSERT_TRUE(screen.Problem().empty()) << screen.Problem();
    }

    // Captures a rectangle and checks every pixel against what was painted there.
    void ExpectRect(int x, int y, int width, int height) {
        SCOPED_TRACE("rectangle " + std::to_string(x) + "," + std::to_string(y) + " " +
                     std::to_string(width) + "x" + std::to_string(height));
        std::vector<uint8_t> picture(static_cast<size_t>(width) * height * 3, 0x77);
        ASSERT_TRUE(screen.CopyRect(x, y, width, height, picture.data()));
        for (int i = 0; i < height; ++i) {
            for (int j = 0; j < width; ++j) {
                ASSERT_TRUE(SameColour(At(picture, width, height, j, i), Painted(x + j, y + i)))
                    << " at screen " << x + j << "," << y + i;
            }
        }
    }

    // The same through CopyRectTo into the middle of a larger picture: every pixel as painted,
    // and the bytes around the rectangle, between its rows included, left alone.
    void ExpectRectInPlace(int x, int y, int width, int height) {
        SCOPED_TRACE("rectangle in place " + std::to_string(x) + "," + std::to_string(y) + " " +
                     std::to_string(width) + "x" + std::to_string(height));
        constexpr int kMargin = 3;
        const int outerW = width + 2 * kMargin, outerH = height + 2 * kMargin;
        std::vector<uint8_t> outer(static_cast<size_t>(outerW) * outerH * 3, 0x77);
        const PixelView whole = PackedView(outer.data(), outerW, outerH);
        ASSERT_TRUE(screen.CopyRectTo(x, y, whole.Part(kMargin, kMargin, width, height)));
        for (int i = 0; i < outerH; ++i) {
            for (int j = 0; j < outerW; ++j) {
                const bool inside =
                    i >= kMargin && j >= kMargin && i < kMargin + height && j < kMargin + width;
                const Colour expected =
                    inside ? Painted(x + j - kMargin, y + i - kMargin) : Colour{0x77, 0x77, 0x77};
                ASSERT_TRUE(SameColour(At(outer, outerW, outerH, j, i), expected))
                    << " at " << j << "," << i << " of the larger picture";
            }
        }
    }

    static std::vector<std::string> XvfbOptions() {
        std::vector<std::string> options = {"-br"};  // a black root instead of the grey weave
        if (!GetParam().serverHasShm) options.insert(options.end(), {"-extension", "MIT-SHM"});
        if (GetParam().remote) options.insert(options.end(), {"-listen", "tcp"});
        return options;
    }
    XvfbServer xvfb{
        std::to_string(kScreenW) + "x" + std::to_string(kScreenH) + "x" + GetParam().depth,
        XvfbOptions()};
    TestWindow window{kWinX, kWinY, kWinW, kWinH};
    CX11Display display{GetParam().remote ? "127.0.0.1" + xvfb.Display() : std::string()};
    CX11Screen screen{display, GetParam().useShm};
};

TEST_P(X11ScreenCaptureTest, KnownColoursLandInPlaceAndInOrder) {
    int width = 0, height = 0;
    ASSERT_TRUE(screen.GetScreenSize(width, height));
    EXPECT_EQ(width, kScreenW);
    EXPECT_EQ(height, kScreenH);
    ExpectRect(0, 0, kScreenW, kScreenH);       // the whole screen
    ExpectRect(kWinX + 10, kWinY + 5, 64, 48);  // a region across all four quadrants
    ExpectRect(kWinX + 1, kWinY + 2, 33, 17);   // a region of another size
    ExpectRect(kWinX + 10, kWinY + 5, 64, 48);  // and the first again
    EXPECT_EQ(screen.UsesShm(), GetParam().useShm && GetParam().serverHasShm && !GetParam().remote);
}

// Change rectangles come in every size: each is read right through the one shared image, also a
// small one after a larger one left other pixels in it, and odd widths whose rows the X server
// pads.
TEST_P(X11ScreenCaptureTest, RectanglesOfEverySizeShareOneImage) {
    int width = 0, height = 0;
    ASSERT_TRUE(screen.GetScreenSize(width, height));
    const ScreenRect rects[] = {
        {kWinX - 5, kWinY - 5, kWinW + 10, kWinH + 10},  // the window and a border of black
        {kWinX + 10, kWinY + 5, 64, 48},
        {kWinX + 49, kWinY + 29, 2, 2},  // where the four quadrants meet
        {kWinX + 1, kWinY + 2, 33, 17},
        {kWinX, kWinY, 1, kWinH},
        {kWinX, kWinY + 31, kWinW, 1},
        {kWinX + 3, kWinY + 1, 97, 59},
        {0, 0, kScreenW, kScreenH},  // the whole screen
        {kWinX + 45, kWinY + 20, 7, 21},
    };
    for (const ScreenRect& r : rects) ExpectRectInPlace(r.x, r.y, r.width, r.height);
    for (const ScreenRect& r : rects) ExpectRect(r.x, r.y, r.width, r.height);
    EXPECT_EQ(screen.SharedImagesMade(), screen.UsesShm() ? 1 : 0);
}

TEST_P(X11ScreenCaptureTest, PartsOffTheScreenAreBlack) {
    ExpectRect(-10, -8, 70, 50);                       // past the top-left corner
    ExpectRect(kScreenW - 20, kScreenH - 10, 40, 30);  // past the bottom-right corner
    ExpectRect(kScreenW + 5, 0, 8, 8);                 // wholly off the screen
    ExpectRect(-2'000'000'000, -2'000'000'000, 4, 4);  // far off, no overflow
}

// Depth 24 is 32 bits per pixel on Xvfb (it offers no packed 24-bit pixels); depths 16 (5-6-5),
// 15 (5-5-5) and 30 (10 bits a channel) are the other true-colour screens it can run.
INSTANTIATE_TEST_SUITE_P(
    Depths, X11ScreenCaptureTest,
    ::testing::Values(CaptureCase{"24", true, true}, CaptureCase{"24", false, true},
                      CaptureCase{"24", true, false}, CaptureCase{"24", true, true, true},
                      CaptureCase{"16", true, true}, CaptureCase{"16", false, true},
                      CaptureCase{"15", true, true}, CaptureCase{"30", true, true}),
    [](const auto& test) {
        return std::string("depth") + test.param.depth +
               (test.param.useShm ? "_shm" : "_getimage") +
               (test.param.serverHasShm ? "" : "_server_without_shm") +
               (test.param.remote ? "_over_tcp" : "");
    });

TEST(X11ScreenFormatTest, ColourMappedScreenIsRefusedWithAReason) {
    XvfbServer xvfb("320x240x8");
    ASSERT_TRUE(xvfb.Started()) << xvfb.Log();
    CX11Display display;
    CX11Screen screen(display);
    EXPECT_NE(screen.Problem().find("cannot be captured (depth 8"), std::string::npos)
        << screen.Problem();
    int width = 0, height = 0;
    EXPECT_FALSE(screen.GetScreenSize(width, height));
    std::vector<uint8_t> picture(16 * 16 * 3);
    EXPECT_FALSE(screen.CopyRect(0, 0, 16, 16, picture.data()));
}

class X11DisplayTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(xvfb.Started()) << xvfb.Log(); }
    XvfbServer xvfb{"320x240x24", {"-br"}};
};

TEST_F(X11DisplayTest, ScreenSizeChangeIsPickedUp) {
    CX11Display display;
    CX11Screen screen(display);
    ASSERT_TRUE(screen.Problem().empty());
    std::vector<uint8_t> full(320 * 240 * 3);
    ASSERT_TRUE(screen.CopyRect(0, 0, 320, 240, full.data()));

    TestWindow tool(0, 0, 1, 1);  // another client changes the size
    ASSERT_TRUE(testing_support::ResizeScreen(tool.Connection(), 200, 150));
    // The announcement travels asynchronously; the size follows once it arrived.
    const auto deadline = std::chrono::steady_clock::now() + testing_support::kXEventTimeout;
    int width = 0, height = 0;
    while (screen.GetScreenSize(width, height) && width != 200 &&
           std::chrono::steady_clock::now() < deadline) {
        pollfd pfd{display.ConnectionFd(), POLLIN, 0};
        ::poll(&pfd, 1, 100);
    }
    EXPECT_EQ(width, 200);
    EXPECT_EQ(height, 150);
    // The old size's rectangle now reaches past the screen: its outside is black, not an error.
    std::fill(full.begin(), full.end(), 0x33);
    ASSERT_TRUE(screen.CopyRect(0, 0, 320, 240, full.data()));
    EXPECT_EQ(full[0], 0);  // bottom-left pixel lies below the shrunken screen
    std::vector<uint8_t> small(200 * 150 * 3);
    EXPECT_TRUE(screen.CopyRect(0, 0, 200, 150, small.data()));

    ASSERT_TRUE(testing_support::ResizeScreen(tool.Connection(), 320, 240));
    while (screen.GetScreenSize(width, height) && width != 320 &&
           std::chrono::steady_clock::now() < deadline) {
        pollfd pfd{display.ConnectionFd(), POLLIN, 0};
        ::poll(&pfd, 1, 100);
    }
    EXPECT_EQ(width, 320);
    EXPECT_EQ(display.UntrappedErrors(), 0u);
    // The image made for the first size held every later one.
    EXPECT_EQ(screen.SharedImagesMade(), 1);
}

int g_otherErrors = 0;
int CountOtherError(Display*, XErrorEvent*) {
    ++g_otherErrors;
    return 0;
}

TEST_F(X11DisplayTest, ProtocolErrorsAreCaughtNotFatal) {
    CX11Display display;
    ASSERT_TRUE(display.IsOpen());
    const Window bogus = 0x7ffffff0;
    display.BeginErrorTrap();
    XMapWindow(display.Get(), bogus);
    EXPECT_EQ(display.EndErrorTrap(), BadWindow);
    // Outside a trap the error is counted and the connection goes on.
    XUnmapWindow(display.Get(), bogus);
    XSync(display.Get(), False);
    EXPECT_EQ(display.UntrappedErrors(), 1u);
    EXPECT_TRUE(display.IsOpen());
    EXPECT_TRUE(display.ProcessEvents());

    // Another library installs its own handler afterwards (as Qt does for its connection): the
    // next trap takes the errors of this connection back, and the other connection's errors
    // still reach that library's handler.
    XSetErrorHandler(&CountOtherError);
    TestWindow other(0, 0, 1, 1);
    display.BeginErrorTrap();
    XMapWindow(display.Get(), bogus);
    EXPECT_EQ(display.EndErrorTrap(), BadWindow);
    XMapWindow(other.Connection(), bogus);
    XSync(other.Connection(), False);
    EXPECT_EQ(g_otherErrors, 1);
}

TEST_F(X11DisplayTest, DisplayThatGoesAwayEndsReadsNotTheProcess) {
    CX11Display display;
    CX11Screen screen(display);
    int lostCalls = 0;
    display.SetLostCallback([&] { ++lostCalls; });
    std::vector<uint8_t> picture(64 * 48 * 3);
    ASSERT_TRUE(screen.CopyRect(0, 0, 64, 48, picture.data()));

    xvfb.Kill(SIGKILL);
    // The connection's socket reports the end; reading it finds the connection broken.
    pollfd pfd{display.ConnectionFd(), POLLIN, 0};
    ASSERT_EQ(::poll(&pfd, 1, 20'000), 1);
    EXPECT_FALSE(display.ProcessEvents());
    EXPECT_TRUE(display.IsLost());
    EXPECT_EQ(lostCalls, 1);
    int width = 0, height = 0;
    EXPECT_FALSE(screen.GetScreenSize(width, height));
    EXPECT_FALSE(screen.CopyRect(0, 0, 64, 48, picture.data()));
    EXPECT_EQ(display.ConnectionFd(), -1);
    EXPECT_EQ(lostCalls, 1);
}

TEST_F(X11DisplayTest, CaptureFindsTheDisplayGoneByItself) {
    // No one watches the socket: the next capture meets the broken connection.
    CX11Display display;
    CX11Screen screen(display, false);
    int lostCalls = 0;
    display.SetLostCallback([&] { ++lostCalls; });
    xvfb.Kill(SIGKILL);
    std::vector<uint8_t> picture(64 * 48 * 3);
    EXPECT_FALSE(screen.CopyRect(0, 0, 64, 48, picture.data()));
    EXPECT_TRUE(display.IsLost());
    EXPECT_EQ(lostCalls, 1);
}

TEST(X11DisplayNoServerTest, MissingDisplayIsReportedNotFatal) {
    CX11Display display(":59999");  // no server there
    EXPECT_FALSE(display.IsOpen());
    EXPECT_FALSE(display.ProcessEvents());
    CX11Screen screen(display);
    EXPECT_FALSE(screen.Problem().empty());
    int width = 0, height = 0;
    EXPECT_FALSE(screen.GetScreenSize(width, height));
}

}  // namespace
}  // namespace lumivo
