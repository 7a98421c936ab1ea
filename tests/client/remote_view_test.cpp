#include "client/remote_view.h"

#include <gtest/gtest.h>

#include "client/waiting_picture.h"
#include "client_test_support.h"

namespace lumivo::test {
namespace {

TEST(RemoteViewOpen, BeforeAnyReplyUsesThePlaceholderGeometry) {
    ClientHarness h;
    h.OpenSession();
    EXPECT_EQ(h.View().columns, 21);  // 640 / 32 + 1
    EXPECT_EQ(h.View().rows, 16);     // 480 / 32 + 1
    EXPECT_EQ(h.View().blockVersions.size(), 21u * 16u);
    EXPECT_EQ(h.buffer.Width(), 240);
    EXPECT_EQ(h.buffer.Height(), 268);
    EXPECT_TRUE(h.View().viewExists);
    ASSERT_TRUE(h.timers.IsRunning(1));
    ASSERT_TRUE(h.timers.IsRunning(2));
    EXPECT_EQ(h.timers.Period(1), 1500u);
    EXPECT_EQ(h.timers.Period(2), 33u);
    h.client.View().OnViewEnded();
    EXPECT_FALSE(h.timers.IsRunning(1));
    EXPECT_FALSE(h.timers.IsRunning(2));
    EXPECT_FALSE(h.View().viewExists);
}

TEST(RemoteViewOpen, ResetsMouseKeysAndDpad) {
    ClientHarness h;
    h.State().input.mouse = MouseInput{5, 6, 3};
    h.State().input.pendingKeys.push_back(KeyInput{65, 1});
    h.State().input.dpad[kDpadUp] = true;
    h.OpenSession();
    EXPECT_EQ(h.State().input.mouse, MouseInput{});
    EXPECT_TRUE(h.State().input.pendingKeys.empty());
    EXPECT_FALSE(h.State().input.dpad[kDpadUp]);
}

// Control + D-pad down, repeated, from the unscaled view; then back up.
TEST(RemoteViewZoom, StepsOutAndInByEightColumns) {
    struct Case {
        bool portrait;
        std::vector<std::pair<int, int>> sizes;
    };
    const Case cases[] = {
        {true, {{248, 276}, {256, 285}, {264, 294}, {272, 303}}},
        {false, {{328, 192}, {336, 197}, {344, 202}}},
    };
    for (const Case& c : cases) {
        ClientHarness h;
        if (!c.portrait) h.screen.Landscape();
        h.LogIn(32, 1024, 768);
        for (auto [w, hgt] : c.sizes) {
            h.ClearSent();
            const uint16_t before = h.State().settingsSequence;
            h.View().blockVersions[0] = 5;
            h.PressDpad(kVkDown, true);
            h.Tick();
            EXPECT_EQ(h.View().regionWidth, w);
            EXPECT_EQ(h.View().regionHeight, hgt);
            const auto sent = h.SentSettings();
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].regionWidth, w);
            EXPECT_EQ(sent[0].regionHeight, hgt);
            EXPECT_EQ(sent[0].settingsSequence, static_cast<uint16_t>(before + 1));
            EXPECT_EQ(h.View().blockVersions[0], 0) << "a view change clears the table";
        }
    }
}

TEST(RemoteViewZoom, InFromZoomedAndFromUnscaled) {
    ClientHarness h;
    h.LogIn(32, 1024, 768);
    h.View().regionWidth = 264;
    h.View().regionHeight = 294;
    h.PressDpad(kVkUp, true);
    h.Tick();
    EXPECT_EQ(h.View().regionWidth, 256);
    EXPECT_EQ(h.View().regionHeight, 285);

    ClientHarness u;
    u.LogIn();
    u.ClearSent();
    u.PressDpad(kVkUp, true);
    u.Tick();
    EXPECT_EQ(u.View().regionWidth, 240);
    EXPECT_EQ(u.View().regionHeight, 268);
    EXPECT_TRUE(u.Sent().empty()) << "zooming in at the view size changes nothing";
}

TEST(RemoteViewZoom, OutAtTheScreenEdgesKeepsTheRegionInside) {
    ClientHarness h;
    h.LogIn(32, 1024, 768);
    h.View().regionX = 1024 - 240;
    h.View().regionY = 768 - 268;
    h.PressDpad(kVkDown, true);
    h.Tick();
    EXPECT_EQ(h.View().regionX, 1024 - 248);
    EXPECT_EQ(h.View().regionY, 768 - 276);

    // A screen narrower than the zoomed region: the region is the whole width.
    ClientHarness s;
    s.LogIn(32, 244, 1000);
    s.PressDpad(kVkDown, true);
    s.Tick();
    EXPECT_EQ(s.View().regionX, 0);
    EXPECT_EQ(s.View().regionWidth, 244);
    EXPECT_EQ(s.View().regionHeight, 276);
}

TEST(RemoteViewZoom, ControlLeftAndRightDoNothing) {
    ClientHarness h;
    h.LogIn();
    h.ClearSent();
    h.PressDpad(kVkRight, true);
    h.PressDpad(kVkLeft, true);
    h.Tick();
    EXPECT_TRUE(h.Sent().empty());
    EXPECT_FALSE(h.State().input.dpad[kDpadRight]);
    EXPECT_FALSE(h.State().input.dpad[kDpadLeft]);
}

TEST(RemoteViewScroll, StepsEightPixelsAndStopsAtTheEdges) {
    struct Case {
        uint32_t arrow;
        int32_t startX, startY;
        int32_t endX, endY;
    };
    const Case cases[] = {
        {kVkRight, 0, 0, 8, 0},
        {kVkRight, 1024 - 240 - 4, 0, 1024 - 240, 0},
        {kVkLeft, 5, 0, 0, 0},
        {kVkLeft, 100, 0, 92, 0},
        {kVkDown, 0, 768 - 268 - 3, 0, 768 - 268},
        {kVkDown, 0, 10, 0, 18},
        {kVkUp, 0, 8, 0, 0},
        {kVkUp, 0, 20, 0, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arrow);
        ClientHarness h;
        h.LogIn(32, 1024, 768);
        h.View().regionX = c.startX;
        h.View().regionY = c.startY;
        h.ClearSent();
        h.PressDpad(c.arrow);
        h.Tick();
        EXPECT_EQ(h.View().regionX, c.endX);
        EXPECT_EQ(h.View().regionY, c.endY);
        const auto sent = h.SentSettings();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0], h.State().Settings(h.State().settingsSequence));
        EXPECT_TRUE(h.SentKeys().empty()) << "D-pad arrows are not keys";
    }
}

TEST(RemoteViewScroll, SeveralArrowsInOneTickMakeOneChange) {
    ClientHarness h;
    h.LogIn(32, 1024, 768);
    h.View().regionX = 40;
    h.View().regionY = 40;
    h.ClearSent();
    h.PressKey(kVkRight);
    h.PressKey(kVkDown);
    h.PressKey(kVkDpad);
    h.Tick();
    EXPECT_EQ(h.View().regionX, 48);
    EXPECT_EQ(h.View().regionY, 48);
    EXPECT_EQ(h.SentSettings().size(), 1u);
}

TEST(RemoteViewPreview, TapMakesThePointTheRegionCorner) {
    struct Case {
        int32_t screenWidth, screenHeight;
        int32_t tx, ty;
        int32_t regionX, regionY;
    };
    const Case cases[] = {
        {1024, 768, 120, 134, 512, 384},
        {800, 600, 239, 267, 560, 332},  // 796, 597 before clamping
        {800, 600, 0, 0, 0, 0},
        {800, 600, 240, 268, 560, 332},  // the far edges count as inside
    };
    for (const Case& c : cases) {
        ClientHarness h;
        h.LogIn(32, c.screenWidth, c.screenHeight);
        h.ServerSends(PTYPE_SCREENPREVIEW, PreviewPayload(EncodePng(PatternImage(240, 268, 1))));
        ASSERT_TRUE(h.View().previewMode);
        h.View().blockVersions[4] = 9;
        h.ClearSent();
        EXPECT_TRUE(StylusDown(h.client, kMkLButton, c.tx, c.ty) == false);
        EXPECT_TRUE(StylusMove(h.client, kMkLButton, c.tx, c.ty) == false);
        EXPECT_TRUE(StylusUp(h.client, 0, c.tx, c.ty));
        EXPECT_FALSE(h.View().previewMode);
        EXPECT_EQ(h.View().regionX, c.regionX);
        EXPECT_EQ(h.View().regionY, c.regionY);
        EXPECT_EQ(h.View().blockVersions[4], 0);
        const auto frames = h.Sent();
        ASSERT_EQ(frames.size(), 1u) << "no mouse record, one settings record";
        EXPECT_EQ(h.SentSettings().at(0), h.State().Settings(h.State().settingsSequence));
    }
}

TEST(RemoteViewPreview, TapOutsideTheViewKeepsPreviewMode) {
    ClientHarness h;
    h.LogIn();
    h.ServerSends(PTYPE_SCREENPREVIEW, PreviewPayload(EncodePng(PatternImage(240, 268, 1))));
    EXPECT_FALSE(StylusUp(h.client, 0, 241, 10));
    EXPECT_TRUE(h.View().previewMode);
}

TEST(RemoteViewPreview, ActionPressAsksAtMostOnceInThreeSeconds) {
    ClientHarness h;
    h.LogIn();
    h.ClearSent();
    h.PressAction();
    h.Tick();
    EXPECT_EQ(h.SentOfType(PTYPE_REQUESTFULLSHOT).size(), 1u);
    h.clock.Advance(1000);
    h.PressAction();
    h.Tick();
    EXPECT_EQ(h.SentOfType(PTYPE_REQUESTFULLSHOT).size(), 1u);
    EXPECT_FALSE(h.State().input.dpad[kDpadFullShot]) << "the flag is cleared either way";
    h.clock.Advance(2100);
    h.PressAction();
    h.Tick();
    EXPECT_EQ(h.SentOfType(PTYPE_REQUESTFULLSHOT).size(), 2u);
    h.clock.Advance(0x80000010u);  // weeks later: the interval is long over
    h.PressAction();
    h.Tick();
    EXPECT_EQ(h.SentOfType(PTYPE_REQUESTFULLSHOT).size(), 3u);
    EXPECT_TRUE(h.SentKeys().empty());
    for (auto& payload : h.SentOfType(PTYPE_REQUESTFULLSHOT)) EXPECT_TRUE(payload.empty());
}

TEST(RemoteViewSize, TurningWhileZoomedSendsTheNewViewAndFreshTable) {
    ClientHarness h;
    h.LogIn(32, 1024, 768);
    h.View().regionX = 900;
    h.View().regionY = 100;
    h.View().regionWidth = 264;
    h.View().regionHeight = 294;
    h.View().blockVersions[0] = 7;
    h.ClearSent();
    h.screen.Landscape();
    h.client.View().OnSize();
    const auto sent = h.SentSettings();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0],
              (ClientSettings{1024 - 320, 100, 320, 188, 320, 188, h.State().settingsSequence, 0}));
    EXPECT_EQ(h.View().blockVersions, std::vector<uint8_t>(33 * 25, 0));
    EXPECT_EQ(h.buffer.Width(), 320);
    EXPECT_EQ(h.buffer.Height(), 188);
    h.ClearSent();
    h.client.View().OnSize();  // the same orientation again: nothing
    EXPECT_TRUE(h.Sent().empty());
}

TEST(RemoteViewSize, TurningBeforeLoginOnlyRebuilds) {
    ClientHarness h;
    h.OpenSession();
    h.ClearSent();
    h.screen.Landscape();
    h.client.View().OnSize();
    EXPECT_TRUE(h.Sent().empty());
    EXPECT_EQ(h.View().viewWidth, 320);
    EXPECT_EQ(h.buffer.Width(), 320);
}

TEST(RemoteViewPaint, RepaintsAreCoalescedIntoTheTick) {
    ClientHarness h;
    h.LogIn();
    for (uint16_t i = 0; i < 5; ++i) {
        h.ServerSends(PTYPE_BLOCKUPDATE, BlockUpdatePayload(i, 1, h.State().settingsSequence,
                                                            EncodePng(PatternImage(32, 32, i))));
    }
    EXPECT_EQ(h.buffer.PresentCount(), 0) << "never from the notification that drew";
    h.Tick();
    EXPECT_EQ(h.buffer.PresentCount(), 1);
    h.Tick();
    EXPECT_EQ(h.buffer.PresentCount(), 1);
    EXPECT_TRUE(h.client.View().OnPaint());
    EXPECT_EQ(h.buffer.PresentCount(), 2);
}

// Counts the view's pixels by kind: the waiting picture's two greys and anything else.
struct PixelCensus {
    int background = 0, ink = 0, other = 0;
};
PixelCensus CountPixels(const CMemoryBackBuffer& buffer) {
    PixelCensus census;
    for (int32_t y = 0; y < buffer.Height(); ++y) {
        for (int32_t x = 0; x < buffer.Width(); ++x) {
            const uint8_t* p = buffer.PixelAt(x, y);
            const bool grey = p[0] == p[1] && p[1] == p[2];
            if (grey && p[0] == kWaitingBackground) {
                ++census.background;
            } else if (grey && p[0] == kWaitingInk) {
                ++census.ink;
            } else {
                ++census.other;
            }
        }
    }
    return census;
}

TEST(RemoteViewPaint, ANewSessionShowsNothingOfTheLastOneAndWaitsForTheReply) {
    ClientHarness h;
    h.LogIn();
    for (uint16_t i = 0; i < 8; ++i) {
        h.ServerSends(PTYPE_BLOCKUPDATE, BlockUpdatePayload(i, 1, h.State().settingsSequence,
                                                            EncodePng(PatternImage(32, 32, i))));
    }
    h.Tick();
    ASSERT_GT(CountPixels(h.buffer).other, 8 * 32 * 32 / 2) << "the first session's picture";

    // The view ends; the next session's server accepts and stays silent.
    h.client.View().OnViewEnded();
    h.client.Session().Disconnect();
    h.client.Session().SetNetworkReady();
    h.client.ResetViewForOrientation();
    h.client.Session().ConnectToServer(21920, "192.0.2.7");
    h.client.Session().RegisterOpenView(&h.client.View());
    h.client.View().OnInitDialog(h.window);
    h.server = h.network.CompleteConnect(h.ConnectionSocket());
    const PixelCensus waiting = CountPixels(h.buffer);
    EXPECT_EQ(waiting.other, 0) << "a pixel of the last session or of no known colour";
    EXPECT_GT(waiting.ink, 100) << "the waiting text";
    const int presents = h.buffer.PresentCount();
    h.Tick();
    EXPECT_EQ(h.buffer.PresentCount(), presents + 1) << "shown on the next tick";
    EXPECT_TRUE(h.client.View().OnPaint()) << "and on every paint, not left to the platform";

    // Turning the device before the reply keeps the waiting picture, at the new size.
    h.screen.Landscape();
    h.client.View().OnSize();
    EXPECT_EQ(h.buffer.Width(), 320);
    EXPECT_EQ(CountPixels(h.buffer).other, 0);
    EXPECT_GT(CountPixels(h.buffer).ink, 100);

    // The reply ends the waiting: a fresh buffer for the server's blocks.
    h.ServerSends(PTYPE_SERVERREPLY, ServerReplyPayload(32, 1024, 768, 0));
    ASSERT_TRUE(h.client.Session().IsLoggedIn());
    EXPECT_EQ(CountPixels(h.buffer).ink, 0);
}

TEST(RemoteViewPaint, WithoutABackBufferPaintingIsLeftToThePlatform) {
    ClientHarness h;
    h.buffer.allowCreate = false;
    h.OpenSession();
    EXPECT_FALSE(h.client.View().OnPaint());
}

TEST(RemoteViewTick, DoesNothingButRepaintBeforeTheFirstKey) {
    ClientHarness h;
    h.LogIn();
    h.State().input.dpad[kDpadRight] = true;  // set without a key message
    h.ClearSent();
    h.Tick();
    EXPECT_TRUE(h.Sent().empty());
    EXPECT_TRUE(h.State().input.dpad[kDpadRight]);
    h.PressKey('Q');
    h.Tick();
    EXPECT_EQ(h.View().regionX, 8);
}

TEST(RemoteViewCommand, ConnectCommandDoesNothingWhileConnected) {
    ClientHarness h;
    h.LogIn();
    h.client.View().OnCommand(CRemoteView::kConnectCommand);
    EXPECT_TRUE(h.messages.texts.empty());
    EXPECT_TRUE(h.client.Session().Connection().IsOpen());
}

}  // namespace
}  // namespace lumivo::test
