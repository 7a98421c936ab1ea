// The screen copy source against a real headless sway: its picture is grim's picture of the same
// output, and its change reports cover what a window draws.
#include "platform/wayland/screencopy_screen.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/wayland/virtual_input_injector.h"
#include "tests/integration/png_fixture.h"
#include "tests/platform/wayland/sway_fixture.h"

namespace lumivo {
namespace {

using namespace testing_support;
using namespace std::chrono_literals;

constexpr int kWidth = 640;
constexpr int kHeight = 480;

// The whole screen as the source copies it, turned upright RGB like a decoded PNG.
RgbPicture Capture(IScreenSource& screen) {
    std::vector<uint8_t> bgr(static_cast<size_t>(kWidth) * kHeight * 3);
    RgbPicture picture;
    if (!screen.CopyRect(0, 0, kWidth, kHeight, bgr.data())) return picture;
    picture.width = kWidth;
    picture.height = kHeight;
    picture.rgb.resize(bgr.size());
    for (int y = 0; y < kHeight; ++y) {
        const uint8_t* src = &bgr[static_cast<size_t>(kHeight - 1 - y) * kWidth * 3];
        uint8_t* dst = &picture.rgb[static_cast<size_t>(y) * kWidth * 3];
        for (int x = 0; x < kWidth; ++x) {
            dst[3 * x] = src[3 * x + 2];
            dst[3 * x + 1] = src[3 * x + 1];
            dst[3 * x + 2] = src[3 * x];
        }
    }
    return picture;
}

class ScreencopyScreenTest : public SwayTest {
  protected:
    // grim's picture of the output, or an empty one when grim failed.
    RgbPicture Grim() {
        const std::string path = sway.RuntimeDir() + "/grim.png";
        const std::string command = "grim -o HEADLESS-1 '" + path + "'";
        RgbPicture picture;
        if (std::system(command.c_str()) != 0 || !ReadPng(path, picture)) return {};
        return picture;
    }
};

TEST_F(ScreencopyScreenTest, PictureEqualsGrimsScreenshotOfTheOutput) {
    StartTerminal("lumivo-term");
    // The terminal has drawn once two screenshots in a row agree.
    RgbPicture reference = Grim();
    ASSERT_TRUE(WaitFor([&] {
        const RgbPicture next = Grim();
        const bool settled = !next.rgb.empty() && next.rgb == reference.rgb;
        reference = next;
        return settled;
    }));
    ASSERT_EQ(reference.width, kWidth);
    ASSERT_EQ(reference.height, kHeight);

    CWaylandConnection connection;
    CScreencopyScreen screen(connection);
    ASSERT_EQ(screen.Problem(), "");
    int width = 0;
    int height = 0;
    ASSERT_TRUE(screen.GetScreenSize(width, height));
    EXPECT_EQ(width, kWidth);
    EXPECT_EQ(height, kHeight);
    const RgbPicture captured = Capture(screen);
    ASSERT_EQ(captured.rgb.size(), reference.rgb.size());
    EXPECT_TRUE(captured.rgb == reference.rgb);
    // The picture holds both the terminal and the background (not a blank copy).
    size_t background = 0;
    for (size_t i = 0; i + 2 < captured.rgb.size(); i += 3) {
        background += captured.rgb[i] == 0x33 && captured.rgb[i + 1] == 0x66 ? 1 : 0;
    }
    EXPECT_LT(background, captured.rgb.size() / 3);

    // A rectangle reaching past the screen's corner: the outside part is black.
    std::vector<uint8_t> corner(20 * 10 * 3, 0x55);
    ASSERT_TRUE(screen.CopyRect(kWidth - 10, kHeight - 5, 20, 10, corner.data()));
    for (int row = 0; row < 10; ++row) {  // row 0 is the bottom row
        for (int col = 0; col < 20; ++col) {
            const uint8_t* px = &corner[(static_cast<size_t>(row) * 20 + col) * 3];
            const int sx = kWidth - 10 + col;
            const int sy = kHeight - 5 + (9 - row);
            if (sx < kWidth && sy < kHeight) {
                const uint8_t* ref = &reference.rgb[(static_cast<size_t>(sy) * kWidth + sx) * 3];
                EXPECT_EQ(px[0], ref[2]);
                EXPECT_EQ(px[2], ref[0]);
            } else {
                EXPECT_EQ(px[0] | px[1] | px[2], 0) << "at " << col << "," << row;
            }
        }
    }
}

TEST_F(ScreencopyScreenTest, ChangeReportsCoverWhatAWindowDraws) {
    StartTerminal("lumivo-term");
    CWaylandConnection connection;
    CScreencopyScreen screen(connection);
    ASSERT_EQ(screen.Problem(), "");
    CVirtualInputInjector input(connection);
    ASSERT_EQ(input.Problem(), "");
    ScreenChanges changes;
    screen.TakeChanges(changes);
    EXPECT_FALSE(changes.known);  // nothing was followed before the first report

    // Every pixel that differs from the picture taken before the keystroke lies in some box
    // reported since; a keystroke's echo changes a few character cells, and the boxes stay
    // small. The keystroke waits for the first report with damage (the whole output, as the
    // compositor starts following it).
    RgbPicture before;
    std::vector<ScreenRect> reported;
    bool typed = false;
    bool covered = false;
    const auto end = std::chrono::steady_clock::now() + kSwayWait;
    while (!covered && std::chrono::steady_clock::now() < end) {
        if (screen.MsUntilChangeReport() != 0) {
            ASSERT_TRUE(WaitForEvents(connection, 1000ms));
            continue;
        }
        screen.TakeChanges(changes);
        if (!typed) {
            if (screen.CopiesFinished() < 2) continue;
            before = Capture(screen);
            input.KeyEvent('X', true);
            input.KeyEvent('X', false);
            typed = true;
            continue;
        }
        if (!changes.known) {
            reported = {{0, 0, kWidth, kHeight}};
            continue;
        }
        reported.insert(reported.end(), changes.rects.begin(), changes.rects.end());
        const RgbPicture after = Capture(screen);
        int changed = 0;
        int outside = 0;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const size_t k = (static_cast<size_t>(y) * kWidth + x) * 3;
                if (before.rgb[k] == after.rgb[k] && before.rgb[k + 1] == after.rgb[k + 1] &&
                    before.rgb[k + 2] == after.rgb[k + 2]) {
                    continue;
                }
                ++changed;
                bool inside = false;
                for (const ScreenRect& r : reported) {
                    inside |= x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
                }
                outside += inside ? 0 : 1;
            }
        }
        ASSERT_EQ(outside, 0) << "changed pixels outside every reported box";
        covered = changed > 0;
    }
    ASSERT_TRUE(covered) << "the typed key never showed in the copies";
    long area = 0;
    for (const ScreenRect& r : reported) area += static_cast<long>(r.width) * r.height;
    EXPECT_LT(area, kWidth * kHeight / 4) << "the reports name far more than the echo";
    EXPECT_EQ(screen.CopiesFailed(), 0);
}

TEST_F(ScreencopyScreenTest, OutputSizeChangeIsAnUnknownChangeAndTheNewSize) {
    CWaylandConnection connection;
    CScreencopyScreen screen(connection);
    ASSERT_EQ(screen.Problem(), "");
    ScreenChanges changes;
    screen.TakeChanges(changes);
    ASSERT_FALSE(sway.Message({"output", "HEADLESS-1", "resolution", "320x200"}).empty());
    int width = 0;
    int height = 0;
    ASSERT_TRUE(WaitFor([&] {
        (void)connection.ProcessEvents();
        return screen.GetScreenSize(width, height) && width == 320;
    }));
    EXPECT_EQ(height, 200);
    screen.TakeChanges(changes);
    EXPECT_FALSE(changes.known);
    // A later copy has the new size: a pixel inside it is the background, one outside black.
    ASSERT_TRUE(WaitFor([&] {
        if (screen.MsUntilChangeReport() == 0) screen.TakeChanges(changes);
        (void)connection.ProcessEvents();
        std::vector<uint8_t> inside(3);
        std::vector<uint8_t> outside(3, 0x55);
        return screen.CopyRect(319, 199, 1, 1, inside.data()) && inside[0] == 0x99 &&
               inside[2] == 0x33 && screen.CopyRect(330, 100, 1, 1, outside.data()) &&
               (outside[0] | outside[1] | outside[2]) == 0;
    }));
}

TEST_F(ScreencopyScreenTest, CompositorThatEndsIsReportedOnceAndCopiesFail) {
    CWaylandConnection connection;
    CScreencopyScreen screen(connection);
    ASSERT_EQ(screen.Problem(), "");
    int lost = 0;
    connection.SetLostCallback([&] { ++lost; });
    sway.Kill(SIGKILL);
    ASSERT_TRUE(WaitFor([&] { return !connection.ProcessEvents(); }));
    EXPECT_EQ(lost, 1);
    EXPECT_FALSE(connection.ProcessEvents());
    EXPECT_EQ(lost, 1);
    std::vector<uint8_t> px(3);
    EXPECT_FALSE(screen.CopyRect(0, 0, 1, 1, px.data()));
    ScreenChanges changes;
    screen.TakeChanges(changes);
    EXPECT_FALSE(changes.known);
    EXPECT_EQ(screen.MsUntilChangeReport(), 0u);
}

}  // namespace
}  // namespace lumivo
