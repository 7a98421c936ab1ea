// GDI capture of the desktop, read back through a window of known colours. Needs a display
// (under Wine: the Xvfb of the test run).
#include "platform/win32/gdi_screen.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/platform/win32/desktop/test_window.h"
#include "tests/platform/win32/win32_test_support.h"

namespace lumivo {
namespace {

// Window placement on the screen; the window's width is odd, so that rows need padding.
constexpr int kLeft = 100, kTop = 80, kWidth = 61, kHeight = 40;

// The blue-green-red bytes of pixel (x, y) of a packed bottom-up picture width x height.
uint32_t PixelAt(const std::vector<uint8_t>& picture, int width, int height, int x, int y) {
    const uint8_t* p = &picture[(static_cast<size_t>(height - 1 - y) * width + x) * 3];
    return RGB(p[2], p[1], p[0]);
}

class GdiScreenTest : public ::testing::Test {
  protected:
    // Copies the rectangle until its last pixel, which lies in the window, shows the window's
    // colour there (the window is painted by then), for at most 5 s.
    std::vector<uint8_t> CaptureWhenPainted(int x, int y, int width, int height) {
        std::vector<uint8_t> picture(static_cast<size_t>(width) * height * 3);
        const COLORREF want = window.ColourAt(x + width - 1 - kLeft, y + height - 1 - kTop);
        EXPECT_TRUE(test::RunMessagesUntil(
            [&] {
                return screen.CopyRect(x, y, width, height, picture.data()) &&
                       PixelAt(picture, width, height, width - 1, height - 1) == want;
            },
            5000));
        return picture;
    }

    GdiScreen screen;
    test::TestWindow window{kLeft, kTop, kWidth, kHeight};
};

TEST_F(GdiScreenTest, ReportsTheDesktopSize) {
    int width = 0, height = 0;
    ASSERT_TRUE(screen.GetScreenSize(width, height));
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), width);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), height);
}

TEST_F(GdiScreenTest, CopiesARectangleAsPackedBottomUpRows) {
    ASSERT_NE(nullptr, window.Handle());
    // The rectangle sits inside the window, cut across all four quarters, with an odd width.
    const int x = kLeft + 3, y = kTop + 5, width = 45, height = 27;
    const auto picture = CaptureWhenPainted(x, y, width, height);
    int wrong = 0;
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            const uint32_t want = window.ColourAt(x - kLeft + column, y - kTop + row);
            if (PixelAt(picture, width, height, column, row) != want && ++wrong < 5) {
                ADD_FAILURE() << "pixel " << column << "," << row;
            }
        }
    }
    EXPECT_EQ(0, wrong);
}

TEST_F(GdiScreenTest, PartsOutsideTheScreenComeOutBlack) {
    int screenWidth = 0, screenHeight = 0;
    ASSERT_TRUE(screen.GetScreenSize(screenWidth, screenHeight));
    // From above and left of the screen's corner, into the window's top-left quarter.
    const int x = -7, y = -3;
    const int width = kLeft + 5 - x, height = kTop + 4 - y;
    const auto picture = CaptureWhenPainted(x, y, width, height);
    EXPECT_EQ(0u, PixelAt(picture, width, height, 0, 0));
    EXPECT_EQ(0u, PixelAt(picture, width, height, 6, height - 1));  // left of the screen
    EXPECT_EQ(0u, PixelAt(picture, width, height, width - 1, 2));   // above the screen
    EXPECT_EQ(test::TestWindow::kColours[0],
              PixelAt(picture, width, height, width - 1, height - 1));

    // Past the right and bottom edges.
    std::vector<uint8_t> corner(10 * 10 * 3, 0xAB);
    ASSERT_TRUE(screen.CopyRect(screenWidth - 4, screenHeight - 6, 10, 10, corner.data()));
    EXPECT_EQ(0u, PixelAt(corner, 10, 10, 4, 0));
    EXPECT_EQ(0u, PixelAt(corner, 10, 10, 0, 6));
    EXPECT_EQ(0u, PixelAt(corner, 10, 10, 9, 9));
}

TEST_F(GdiScreenTest, RefusesRectanglesTooLargeToHold) {
    uint8_t unused[3];
    EXPECT_FALSE(screen.CopyRect(0, 0, 1 << 15, 1 << 14, unused));
    EXPECT_TRUE(screen.CopyRect(0, 0, 0, 5, unused)) << "an empty rectangle copies nothing";
}

}  // namespace
}  // namespace lumivo
