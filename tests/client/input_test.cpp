#include <gtest/gtest.h>

#include <functional>

#include "client/key_input.h"
#include "client/stylus_input.h"
#include "client_test_support.h"

namespace lumivo::test {
namespace {

TEST(ViewToRegion, ScalesOnlyWhenZoomed) {
    struct Case {
        int32_t regionWidth, regionHeight;
        int32_t x, y;
        RegionPoint expected;
    };
    const Case cases[] = {
        {240, 268, 0, 0, {0, 0}},         {240, 268, 240, 268, {240, 268}},
        {256, 285, 100, 100, {106, 106}}, {256, 285, 240, 268, {256, 285}},
        {480, 536, 7, 9, {14, 18}},       {241, 268, 239, 5, {239, 5}},  // 1.0041666 x 239 = 239.99
        {240, 269, 5, 267, {5, 267}},  // the height alone differs: both scale
    };
    for (const Case& c : cases) {
        ViewState view;
        view.viewWidth = 240;
        view.viewHeight = 268;
        view.regionWidth = c.regionWidth;
        view.regionHeight = c.regionHeight;
        EXPECT_EQ(ViewToRegion(view, c.x, c.y), c.expected) << c.regionWidth << " " << c.x;
    }
}

class StylusTest : public ::testing::Test {
  protected:
    void SetUp() override {
        h.LogIn(32, 1024, 768);
        h.ClearSent();
    }
    ClientHarness h;
};

TEST_F(StylusTest, TapSendsPressAndReleaseInServerPixels) {
    h.View().regionX = 100;
    h.View().regionY = 50;
    EXPECT_TRUE(StylusDown(h.client, kMkLButton, 0, 0));
    EXPECT_TRUE(StylusUp(h.client, 0, 0, 0));
    EXPECT_EQ(h.SentMice(), (std::vector<MouseInput>{{100, 50, 1}, {100, 50, 0}}));
}

TEST_F(StylusTest, FarEdgesAreInsideAndBeyondIsDefault) {
    EXPECT_TRUE(StylusDown(h.client, kMkLButton, 240, 268));
    EXPECT_FALSE(StylusDown(h.client, kMkLButton, 241, 0));
    EXPECT_FALSE(StylusDown(h.client, kMkLButton, 0, 269));
    EXPECT_FALSE(StylusDown(h.client, kMkLButton, -1, 0));
    EXPECT_FALSE(StylusMove(h.client, kMkLButton, 241, 0));
    EXPECT_FALSE(StylusUp(h.client, 0, 0, -1));
    EXPECT_EQ(h.SentMice(), (std::vector<MouseInput>{{240, 268, 1}}));
}

TEST_F(StylusTest, ZoomedTapIsScaled) {
    h.View().regionWidth = 256;
    h.View().regionHeight = 285;
    StylusDown(h.client, kMkLButton, 100, 100);
    EXPECT_EQ(h.SentMice(), (std::vector<MouseInput>{{106, 106, 1}}));
}

TEST_F(StylusTest, ControlShiftTapIsTheRightButton) {
    StylusDown(h.client, kMkLButton, 10, 10);  // left down first: it stays as it is
    StylusDown(h.client, kMkLButton | kMkControl | kMkShift, 10, 10);
    StylusUp(h.client, kMkControl | kMkShift, 10, 10);
    EXPECT_EQ(h.SentMice(), (std::vector<MouseInput>{{10, 10, 1}, {10, 10, 3}, {10, 10, 1}}));
    ClientHarness plain;
    plain.LogIn();
    plain.ClearSent();
    StylusDown(plain.client, kMkLButton | kMkControl | kMkShift, 3, 4);
    StylusUp(plain.client, kMkControl | kMkShift, 3, 4);
    EXPECT_EQ(plain.SentMice(), (std::vector<MouseInput>{{3, 4, 2}, {3, 4, 0}}));
}

TEST_F(StylusTest, DragSendsEveryMoveWithTheButtonHeld) {
    StylusDown(h.client, kMkLButton, 10, 10);
    StylusMove(h.client, kMkLButton, 11, 10);
    StylusMove(h.client, kMkLButton, 12, 11);
    StylusUp(h.client, 0, 12, 11);
    EXPECT_EQ(h.SentMice(),
              (std::vector<MouseInput>{{10, 10, 1}, {11, 10, 1}, {12, 11, 1}, {12, 11, 0}}));
}

TEST_F(StylusTest, RightDragReleasesAtTheFirstMove) {
    StylusDown(h.client, kMkLButton | kMkControl | kMkShift, 10, 10);
    StylusMove(h.client, kMkLButton | kMkControl | kMkShift, 11, 10);
    EXPECT_EQ(h.SentMice(), (std::vector<MouseInput>{{10, 10, 2}, {11, 10, 0}}));
}

TEST(StylusNotLoggedIn, IsLeftToThePlatform) {
    ClientHarness h;
    h.OpenSession();
    h.ClearSent();
    EXPECT_FALSE(StylusDown(h.client, kMkLButton, 1, 1));
    EXPECT_FALSE(StylusMove(h.client, kMkLButton, 1, 1));
    EXPECT_FALSE(StylusUp(h.client, 0, 1, 1));
    EXPECT_TRUE(h.Sent().empty());
}

class KeyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        h.LogIn();
        h.ClearSent();
    }
    std::vector<KeyInput> TickAndKeys() {
        h.Tick();
        auto keys = h.SentKeys();
        h.ClearSent();
        return keys;
    }
    ClientHarness h;
};

TEST_F(KeyTest, OneTickSendsInTypedOrderEachWithItsOwnModifiers) {
    // b, Shift+a, c, d, d, Ctrl+e, f within one tick, as fast typing gives them.
    h.PressKey('B');
    h.PressKey(kVkShift, true);
    h.PressKey('A', true);
    h.PressKey('C');
    h.PressKey('D');
    h.PressKey('D');
    h.PressKey(kVkControl, false, true);
    h.PressKey('E', false, true);
    h.PressKey('F');
    EXPECT_EQ(TickAndKeys(), (std::vector<KeyInput>{
                                 {66, 0}, {65, 1}, {67, 0}, {68, 0}, {68, 0}, {69, 2}, {70, 0}}));
    EXPECT_TRUE(TickAndKeys().empty()) << "each record is sent once";
    h.PressKey(kVkShift, true);
    h.PressKey(kVkControl, true, true);
    EXPECT_TRUE(TickAndKeys().empty()) << "Shift and Control alone send nothing";
    h.PressKey('C', true, true);
    h.PressKey('Z');
    EXPECT_EQ(TickAndKeys(), (std::vector<KeyInput>{{67, 3}, {90, 0}}));
}

TEST_F(KeyTest, RepeatsAreKeptAsTyped) {
    for (int i = 0; i < 5; ++i) h.PressKey('K');
    h.PressKey('A');
    h.PressKey('K', true);
    EXPECT_EQ(TickAndKeys(), (std::vector<KeyInput>{
                                 {75, 0}, {75, 0}, {75, 0}, {75, 0}, {75, 0}, {65, 0}, {75, 1}}));
}

TEST_F(KeyTest, TheDpadTakesOnlyTheArrowJustBeforeItsCode) {
    struct Case {
        const char* what;
        std::function<void(ClientHarness&)> press;
        std::vector<KeyInput> keys;
        int32_t regionX;
        int32_t regionWidth;
    };
    const Case cases[] = {
        {"a keyboard's arrow before a D-pad press stays a key",
         [](ClientHarness& c) {
             c.PressKey(kVkLeft);
             c.PressKey('A');
             c.PressDpad(kVkRight);
             c.PressKey('B');
         },
         {{37, 0}, {65, 0}, {66, 0}},
         8,
         240},
        {"the arrows right before the D-pad code are the D-pad's; Control on one zooms",
         [](ClientHarness& c) {
             c.PressKey('A');
             c.PressKey(kVkLeft);
             c.PressKey(kVkRight);
             c.PressKey(kVkDown, false, true);
             c.PressKey(kVkDpad);
         },
         {{65, 0}},
         0,
         248},
        {"Control on another key of the tick does not make a D-pad press zoom",
         [](ClientHarness& c) {
             c.PressKey('Z', false, true);
             c.PressDpad(kVkRight);
         },
         {{90, 2}},
         8,
         240},
        {"Control on the D-pad press zooms",
         [](ClientHarness& c) {
             c.PressKey('Z');
             c.PressDpad(kVkDown, true);
         },
         {{90, 0}},
         0,
         248},
        {"the action code typed earlier stays a key, and Return after a key is a key",
         [](ClientHarness& c) {
             c.PressKey(kVkAction);
             c.PressKey('A');
             c.PressKey(kVkReturn);
         },
         {{134, 0}, {65, 0}, {13, 0}},
         0,
         240},
        {"the D-pad code after a key that is no arrow takes nothing",
         [](ClientHarness& c) {
             c.PressKey('A');
             c.PressKey(kVkDpad);
         },
         {{65, 0}},
         0,
         240},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClientHarness fresh;
        fresh.LogIn(32, 1024, 768);
        fresh.ClearSent();
        c.press(fresh);
        fresh.Tick();
        EXPECT_EQ(fresh.SentKeys(), c.keys);
        EXPECT_EQ(fresh.View().regionX, c.regionX);
        EXPECT_EQ(fresh.View().regionWidth, c.regionWidth);
        EXPECT_TRUE(fresh.SentOfType(PTYPE_REQUESTFULLSHOT).empty());
    }
}

TEST_F(KeyTest, SpecialCodes) {
    h.PressKey(kVkReturn);
    EXPECT_EQ(TickAndKeys(), (std::vector<KeyInput>{{13, 0}})) << "Return alone is a key";
    h.PressKey(kVkCapital);
    EXPECT_TRUE(TickAndKeys().empty()) << "Caps Lock sends nothing";
    h.PressKey(kVkLeft);
    EXPECT_EQ(TickAndKeys(), (std::vector<KeyInput>{{37, 0}}))
        << "an arrow without the D-pad code is an ordinary key";
    h.PressKey(kVkAction);
    EXPECT_EQ(TickAndKeys(), (std::vector<KeyInput>{{134, 0}}))
        << "the action code without Return is an ordinary key";
    h.PressKey(kVkDpad);
    EXPECT_TRUE(TickAndKeys().empty()) << "the D-pad code itself is never recorded";
    EXPECT_TRUE(h.PressKey(256));
    EXPECT_TRUE(h.PressKey(0xffffffffu));
    EXPECT_TRUE(TickAndKeys().empty());
    EXPECT_EQ(h.View().regionX, 0);
}

TEST_F(KeyTest, DpadAndActionBecomeViewOperations) {
    h.PressDpad(kVkRight);
    h.Tick();
    EXPECT_EQ(h.View().regionX, 8);
    EXPECT_TRUE(h.SentKeys().empty());
    h.ClearSent();
    h.PressAction();
    h.Tick();
    EXPECT_TRUE(h.SentKeys().empty());
    EXPECT_EQ(h.SentOfType(PTYPE_REQUESTFULLSHOT).size(), 1u);
}

TEST_F(KeyTest, OtherMessagesAreThePlatformsAndTheLatchStaysOff) {
    ClientHarness fresh;
    fresh.LogIn();
    EXPECT_FALSE(PreTranslateMessage(fresh.State().input, KeyMessage{false, 'A', 5, false, false}));
    EXPECT_FALSE(fresh.State().input.keyInputLatch);
    EXPECT_TRUE(fresh.State().input.pendingKeys.empty());
    EXPECT_TRUE(fresh.PressKey('A'));
    EXPECT_TRUE(fresh.State().input.keyInputLatch);
}

TEST_F(KeyTest, TimeStampZeroStillMarksTheKey) {
    PreTranslateMessage(h.State().input, KeyMessage{true, 'M', 0, false, false});
    EXPECT_EQ(TickAndKeys(), (std::vector<KeyInput>{{77, 0}}));
}

TEST_F(KeyTest, KeysWhileNotLoggedInAreDiscarded) {
    ClientHarness h2;
    h2.OpenSession();
    h2.PressKey('A');
    h2.PressDpad(kVkDown);
    h2.Tick();
    EXPECT_TRUE(h2.State().input.pendingKeys.empty());
    EXPECT_FALSE(h2.State().input.dpad[kDpadDown]);
}

}  // namespace
}  // namespace lumivo::test
