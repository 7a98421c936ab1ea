// Large requested sizes and memory that runs out: bounded at setup, and a client whose buffers
// cannot be had loses its session while the server serves the next one.
#include <gtest/gtest.h>

#include <string>

#include "server/capture.h"
#include "server/frame_pump.h"
#include "tests/server/imaging_rig.h"

namespace lumivo {
namespace {

using test::Frame;
using test::ImagingRig;

TEST(ViewBoundsTest, RequestedViewsAreLoweredToTheLargestAClientCanShowAndRegionsToTheScreen) {
    MemoryScreen screen(kMaxViewSide + 904, 6);
    ServerConfig config = MakeDefaultServerConfig();
    CCaptureGrid grid(screen, config);
    struct {
        ClientSettings in;
        ViewSettings out;
    } cases[] = {
        {ClientSettings{0, 0, 100000, 100000, 100000, 100000, 1, 0},
         {0, 0, kMaxViewSide + 904, 6, kMaxViewSide, 6, 1}},
        {ClientSettings{0, 0, INT32_MAX, 3, INT32_MAX, 3, 1, 0},
         {0, 0, kMaxViewSide + 904, 3, kMaxViewSide, 3, 1}},
        {ClientSettings{0, 0, kMaxViewSide, 6, 800, 6, 1, 0}, {0, 0, 800, 6, kMaxViewSide, 6, 1}},
    };
    for (const auto& c : cases) {
        grid.SetViewSettings(c.in);
        ASSERT_TRUE(grid.CreateCaptureSurfaces());
        EXPECT_EQ(grid.View(), c.out) << c.in.viewWidth;
        EXPECT_FALSE(grid.SetupRanOutOfMemory());
    }
}

TEST(ViewBoundsTest, SetupThatRunsOutOfMemoryLeavesNoGridAndSaysSo) {
    MemoryScreen screen(640, 480);
    ServerConfig config = MakeDefaultServerConfig();
    CCaptureGrid grid(screen, config);
    grid.SetViewSettings(ClientSettings{0, 0, 320, 240, 640, 480, 1, 0});  // region 640 x 480
    screen.maxCopyPixels = 640 * 480 - 1;
    EXPECT_FALSE(grid.CreateCaptureSurfaces());
    EXPECT_TRUE(grid.SetupRanOutOfMemory());
    EXPECT_FALSE(grid.HasCaptureSurface());
    EXPECT_EQ(grid.GetBlockCount(), 0);

    screen.available = false;  // no screen is not a lack of memory
    EXPECT_FALSE(grid.CreateCaptureSurfaces());
    EXPECT_FALSE(grid.SetupRanOutOfMemory());
    screen.available = true;
    screen.maxCopyPixels = 640 * 480;
    EXPECT_TRUE(grid.CreateCaptureSurfaces());
    EXPECT_FALSE(grid.SetupRanOutOfMemory());
}

std::string DropText(const Frame& frame) {
    return {frame.payload.begin(), frame.payload.end() - 1};  // without its terminating 0
}

// Memory that cannot be had for a client's view, at setup or for a preview, ends that client's
// session with a text for it and for the status; the server then serves the next login.
TEST(ViewMemoryTest, AClientWhoseBuffersCannotBeHadLosesItsSessionAndTheServerGoesOn) {
    struct Case {
        const char* name;
        ClientSettings settings;
        int64_t maxCopyPixels;
        bool askPreview;
    } cases[] = {
        // the region's copy is 640 x 480, the largest the screen allows
        {"setup", ClientSettings{0, 0, 320, 240, 640, 480, 1, 0}, 640 * 480 - 1, false},
        // a small region sets up; the preview's whole-screen copy fails
        {"preview", ClientSettings{0, 0, 320, 240, 100, 100, 1, 0}, 100 * 100, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImagingRig rig(640, 480);
        rig.Start();
        rig.screen.maxCopyPixels = c.maxCopyPixels;
        rig.Login(c.settings);
        rig.RunFrame();
        if (c.askPreview) {
            ASSERT_TRUE(rig.session.IsLoggedIn());
            rig.TakeFrames();
            rig.Deliver(PTYPE_REQUESTFULLSHOT, nullptr, 0);
        }
        const std::string text = ViewOutOfMemoryText(320, 240);
        EXPECT_EQ(text, "Not enough memory for a view of 320 x 240; session ended.");
        EXPECT_FALSE(rig.session.IsLoggedIn());
        EXPECT_TRUE(rig.connection->ClosedByProgram());
        const auto frames = rig.TakeFrames();
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(frames.back().type, PTYPE_DROPMESSAGE);
        EXPECT_EQ(DropText(frames.back()), text);
        EXPECT_EQ(rig.status.last, text);

        // Memory is back: the next client is served its blocks.
        rig.screen.maxCopyPixels = INT64_MAX;
        rig.connection.reset();
        rig.Login(c.settings);
        rig.RunFrame();
        EXPECT_TRUE(rig.session.IsLoggedIn());
        EXPECT_FALSE(rig.TakeBlocks().empty());
    }
}

}  // namespace
}  // namespace lumivo
