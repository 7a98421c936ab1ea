// The screen copy source against a compositor that answers as the test says: refused copies,
// rows stored bottom-up, and damage boxes passed on as they came.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "common/diagnostics.h"
#include "platform/wayland/screencopy_screen.h"
#include "tests/platform/wayland/fake_compositor.h"
#include "tests/support/unique_temp_dir.h"

namespace lumivo {
namespace {

using namespace testing_support;
using namespace std::chrono_literals;

constexpr int kW = FakeCompositor::kWidth;
constexpr int kH = FakeCompositor::kHeight;

class ScreencopyAnswersTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(fake.Started());
        ::setenv("WAYLAND_DISPLAY", kSocket, 1);
    }
    // Lets the source send and receive until the next report is due (or the bound passes).
    bool WaitForReport(CWaylandConnection& connection, CScreencopyScreen& screen) {
        return connection.DispatchUntil([&] { return screen.MsUntilChangeReport() == 0; }, 10s);
    }
    // The whole picture matches copy number n.
    static bool HoldsCopy(CScreencopyScreen& screen, int n) {
        std::vector<uint8_t> bgr(static_cast<size_t>(kW) * kH * 3);
        if (!screen.CopyRect(0, 0, kW, kH, bgr.data())) return false;
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                const uint8_t* px = &bgr[(static_cast<size_t>(kH - 1 - y) * kW + x) * 3];
                const uint32_t want = FakeCompositor::PixelOf(n, x, y);
                if (px[0] != (want & 0xff) || px[1] != ((want >> 8) & 0xff) ||
                    px[2] != ((want >> 16) & 0xff)) {
                    return false;
                }
            }
        }
        return true;
    }

    // The runtime directory, removed after the compositor has gone.
    struct RuntimeDir {
        std::string path = MakeUniqueTempDir("lumivo-fake-compositor-");
        ~RuntimeDir() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };

    static constexpr const char* kSocket = "lumivo-fake-0";
    RuntimeDir runtime;
    FakeCompositor fake{runtime.path, kSocket};
};

TEST_F(ScreencopyAnswersTest, DamageBoxesArePassedOnAndBottomUpRowsTurned) {
    CWaylandConnection connection;
    CScreencopyScreen screen(connection);
    ASSERT_EQ(screen.Problem(), "");
    EXPECT_TRUE(HoldsCopy(screen, 1));
    ScreenChanges changes;
    screen.TakeChanges(changes);
    EXPECT_FALSE(changes.known);  // the first report
    fake.damageX = 5;
    fake.damageY = 7;
    fake.damageWidth = 11;
    fake.damageHeight = 13;
    fake.bottomUp = true;
    screen.TakeChanges(changes);  // sends the next request
    ASSERT_TRUE(WaitForReport(connection, screen));
    screen.TakeChanges(changes);
    ASSERT_TRUE(changes.known);
    ASSERT_EQ(changes.rects.size(), 1u);
    EXPECT_EQ(changes.rects[0], (ScreenRect{5, 7, 11, 13}));
    EXPECT_TRUE(HoldsCopy(screen, 2));
}

TEST_F(ScreencopyAnswersTest, RefusedCopyIsADiagnosticAndAWholeFrameNextTime) {
    CWaylandConnection connection;
    CScreencopyScreen screen(connection);
    ASSERT_EQ(screen.Problem(), "");
    ScreenChanges changes;
    screen.TakeChanges(changes);  // the first report; its request is answered with copy 2
    ASSERT_TRUE(WaitForReport(connection, screen));
    // Each request goes out as the changes are taken: the one after this report is refused.
    fake.refuseNext = 1;
    screen.TakeChanges(changes);
    EXPECT_TRUE(changes.known);
    std::FILE* diagnostics = std::tmpfile();
    ASSERT_NE(diagnostics, nullptr);
    SetDiagnosticsOutput(diagnostics);
    ASSERT_TRUE(WaitForReport(connection, screen));
    SetDiagnosticsOutput(nullptr);
    EXPECT_EQ(screen.CopiesFailed(), 1);
    EXPECT_TRUE(HoldsCopy(screen, 2));  // the latest picture stays
    screen.TakeChanges(changes);
    EXPECT_FALSE(changes.known);
    std::rewind(diagnostics);
    char line[256] = {};
    ASSERT_NE(std::fgets(line, sizeof line, diagnostics), nullptr);
    EXPECT_STREQ(line,
                 "lumivo: capture: a copy of the Wayland output failed: the compositor "
                 "refused the copy\n");
    std::fclose(diagnostics);
    // The next copy goes through and its report knows again.
    ASSERT_TRUE(WaitForReport(connection, screen));
    screen.TakeChanges(changes);
    EXPECT_TRUE(changes.known);
    EXPECT_TRUE(HoldsCopy(screen, 3));
}

}  // namespace
}  // namespace lumivo
