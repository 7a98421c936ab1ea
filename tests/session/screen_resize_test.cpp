// A screen that changes size during a session: the server tells the client its new grid, and
// the client shows the new screen right, where it looks first and after it has scrolled.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/session/core_pair.h"

namespace lumivo {
namespace {

using test::CorePair;

struct Resize {
    int32_t blockSize;
    int fromWidth, fromHeight;
    int toWidth, toHeight;
    int32_t blockSizeAfter;  // what the new reply says: raised when the grid would be too large
};

std::string Name(const Resize& r) {
    return std::to_string(r.fromWidth) + "x" + std::to_string(r.fromHeight) + " to " +
           std::to_string(r.toWidth) + "x" + std::to_string(r.toHeight) + ", blocks of " +
           std::to_string(r.blockSize);
}

void PrintTo(const Resize& r, std::ostream* out) {
    *out << Name(r);
}

class ScreenResizeTest : public testing::TestWithParam<Resize> {
  protected:
    // Frames until the client has its whole view, then the view against the screen: true when
    // every pixel is right.
    bool ShowsTheScreen(CorePair& pair, const std::string& when) {
        if (!pair.FramesUntilViewComplete(60)) {
            ADD_FAILURE() << Name(GetParam()) << ", " << when << ": blocks missing";
            return false;
        }
        const int worst = pair.CompareWithScreen(GetParam().blockSize).worstSample;
        EXPECT_EQ(worst, 0) << Name(GetParam()) << ", " << when;
        return worst == 0;
    }
    // The client's grid is the server's, and so is the length of its verify lists.
    static void ExpectSameGrid(CorePair& pair, const Resize& r) {
        const ClientState& state = pair.client.State();
        EXPECT_EQ(state.server.blockSize, r.blockSizeAfter);
        EXPECT_EQ(state.server.screenWidth, r.toWidth);
        EXPECT_EQ(state.server.screenHeight, r.toHeight);
        EXPECT_EQ(static_cast<int32_t>(state.view.blockVersions.size()),
                  pair.server.Imaging().Grid().GetBlockCount());
    }
};

TEST_P(ScreenResizeTest, TheClientShowsTheNewScreenRightWithoutANewLogin) {
    const Resize r = GetParam();
    CorePair pair(r.fromWidth, r.fromHeight);
    test::PaintDesktop(pair.screen, r.fromWidth, r.fromHeight, 1);
    pair.server.Config().blockSize = r.blockSize;
    pair.server.Config().maxBlocksPerFrame = 4096;
    pair.Connect();
    ASSERT_TRUE(ShowsTheScreen(pair, "before"));
    pair.client.View().ApplyViewChange(100, 60, 240, 268);  // scrolled a little
    ASSERT_TRUE(ShowsTheScreen(pair, "scrolled before"));

    pair.screen.Resize(r.toWidth, r.toHeight);
    test::PaintDesktop(pair.screen, r.toWidth, r.toHeight, 2);
    EXPECT_TRUE(ShowsTheScreen(pair, "after"));
    ExpectSameGrid(pair, r);
    EXPECT_EQ(pair.client.State().view.regionX, 0);  // both start again at the corner
    EXPECT_EQ(pair.server.Imaging().Grid().View().regionX, 0);

    // Scrolling to the far corner of the new screen, and verify lists on the way.
    pair.client.View().ApplyViewChange(r.toWidth - 240, r.toHeight - 268, 240, 268);
    EXPECT_TRUE(ShowsTheScreen(pair, "scrolled after"));
    for (int n = 0; n < 70; ++n) pair.Frame();  // two verify lists go out
    EXPECT_TRUE(ShowsTheScreen(pair, "verified after"));
    EXPECT_TRUE(pair.server.Session().IsLoggedIn());
    EXPECT_TRUE(pair.messages.texts.empty()) << pair.Messages();
}

// The client scrolls just as the screen changes size: its settings were on their way when the
// server's reply went out, and the reply reaches it after it sent them.
TEST_P(ScreenResizeTest, SettingsCrossingTheNewReplyLeaveBothSidesAgreeing) {
    const Resize r = GetParam();
    CorePair pair(r.fromWidth, r.fromHeight);
    test::PaintDesktop(pair.screen, r.fromWidth, r.fromHeight, 3);
    pair.server.Config().blockSize = r.blockSize;
    pair.server.Config().maxBlocksPerFrame = 4096;
    pair.Connect();
    ASSERT_TRUE(ShowsTheScreen(pair, "before"));

    pair.client.View().ApplyViewChange(200, 100, 240, 268);  // not carried yet
    pair.screen.Resize(r.toWidth, r.toHeight);
    test::PaintDesktop(pair.screen, r.toWidth, r.toHeight, 4);
    pair.clock.Advance(static_cast<uint32_t>(pair.server.Config().frameInterval) + 1);
    pair.server.FramePumpTimerProc();  // the new reply goes out, then the settings cross it
    pair.Carry();
    EXPECT_TRUE(ShowsTheScreen(pair, "after"));
    ExpectSameGrid(pair, r);
    EXPECT_EQ(pair.server.Imaging().Grid().View().regionX, pair.client.State().view.regionX);
    EXPECT_EQ(pair.server.Imaging().Grid().View().regionY, pair.client.State().view.regionY);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ScreenResizeTest,
                         testing::Values(Resize{32, 1024, 768, 1600, 1200, 32},  // grown
                                         Resize{96, 1600, 1200, 800, 600, 96},   // shrunk
                                         Resize{4, 640, 480, 1920, 1080,
                                                6},  // grown past what blocks of 4 number
                                         Resize{16, 800, 600, 600, 800, 16}),  // turned
                         [](const testing::TestParamInfo<Resize>& param) {
                             return std::to_string(param.param.fromWidth) + "x" +
                                    std::to_string(param.param.fromHeight) + "To" +
                                    std::to_string(param.param.toWidth) + "x" +
                                    std::to_string(param.param.toHeight) + "Blocks" +
                                    std::to_string(param.param.blockSize);
                         });

}  // namespace
}  // namespace lumivo
