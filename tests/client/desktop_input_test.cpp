// The desktop stand-ins for the device: keys for the D-pad, the left mouse button as the
// stylus at a whole zoom and the emulated device screen.
#include <gtest/gtest.h>

#include <string>

#include "client/desktop_keys.h"
#include "client/desktop_view.h"
#include "client/emulated_screen.h"
#include "client/window_placement.h"
#include "client_test_support.h"

namespace lumivo::test {
namespace {

std::vector<uint32_t> Codes(const std::vector<KeyMessage>& messages) {
    std::vector<uint32_t> out;
    for (const KeyMessage& m : messages) out.push_back(m.virtualKey);
    return out;
}

TEST(DesktopKeys, DeviceMessagesForEachKind) {
    struct Case {
        const char* name;
        DesktopKeyPress press;
        std::vector<uint32_t> expected;
    };
    const auto key = [](uint32_t vk, bool keypad = false, bool alt = false) {
        DesktopKeyPress p;
        p.virtualKey = vk;
        p.keypad = keypad;
        p.alt = alt;
        return p;
    };
    const auto ctrlAlt = [](uint32_t vk, bool keypad = false) {
        DesktopKeyPress p;
        p.virtualKey = vk;
        p.keypad = keypad;
        p.alt = true;
        p.control = true;
        return p;
    };
    const Case cases[] = {
        {"letter", key('A'), {'A'}},
        {"plain arrow stays a key", key(kVkDown), {kVkDown}},
        {"plain Return stays a key", key(kVkReturn), {kVkReturn}},
        {"keypad Enter is Return", key(kVkReturn, true), {kVkReturn}},
        {"Alt+Down", key(kVkDown, false, true), {kVkDown, kVkDpad}},
        {"Alt+Left", key(kVkLeft, false, true), {kVkLeft, kVkDpad}},
        {"keypad arrow without Num Lock", key(kVkUp, true), {kVkUp, kVkDpad}},
        {"keypad 4 with Num Lock", key(kVkNumpad0 + 4, true), {kVkLeft, kVkDpad}},
        {"keypad 6 with Num Lock", key(kVkNumpad0 + 6, true), {kVkRight, kVkDpad}},
        {"keypad 2 with Num Lock", key(kVkNumpad0 + 2, true), {kVkDown, kVkDpad}},
        {"keypad 8 with Num Lock", key(kVkNumpad0 + 8, true), {kVkUp, kVkDpad}},
        {"keypad 5 without Num Lock", key(kVkClear, true), {kVkAction, kVkReturn}},
        {"keypad 5 with Num Lock", key(kVkNumpad0 + 5, true), {kVkAction, kVkReturn}},
        {"Alt+Enter", key(kVkReturn, false, true), {kVkAction, kVkReturn}},
        {"keypad 7 types", key(kVkNumpad0 + 7, true), {kVkNumpad0 + 7}},
        {"Clear off the keypad types", key(kVkClear), {kVkClear}},
        {"a digit 8 off the keypad types", key('8'), {'8'}},
        {"Alt alone", key(kVkMenu, false, true), {}},
        {"Alt+letter", key('F', false, true), {}},
        {"no code", key(0), {}},
        {"Ctrl+Alt+Page Up zooms in", ctrlAlt(kVkPrior), {kVkUp, kVkDpad}},
        {"Ctrl+Alt+Page Down zooms out", ctrlAlt(kVkNext), {kVkDown, kVkDpad}},
        {"keypad Page Up with Ctrl+Alt", ctrlAlt(kVkPrior, true), {kVkUp, kVkDpad}},
        {"plain Page Up types", key(kVkPrior), {kVkPrior}},
        {"Alt+Page Down without Ctrl", key(kVkNext, false, true), {}},
        {"Ctrl+Alt+Insert is no key", ctrlAlt(kVkInsert), {}},
        {"plain Insert types", key(kVkInsert), {kVkInsert}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Codes(DesktopKeyMessages(c.press)), c.expected) << c.name;
    }
}

TEST(DesktopKeys, OnlyCtrlAltInsertTurnsTheDevice) {
    struct Case {
        uint32_t vk;
        bool keypad, alt, control, shift;
        DesktopViewCommand expected;
    };
    constexpr auto kTurn = DesktopViewCommand::kTurnDevice;
    constexpr auto kNone = DesktopViewCommand::kNone;
    const Case cases[] = {
        {kVkInsert, false, true, true, false, kTurn},
        {kVkInsert, true, true, true, false, kTurn},  // the keypad's 0 without Num Lock
        {kVkInsert, false, true, true, true, kTurn},  // Shift held too
        {kVkInsert, false, false, false, false, kNone},
        {kVkInsert, false, true, false, false, kNone},
        {kVkInsert, false, false, true, false, kNone},
        {' ', false, true, false, false, kNone},  // Alt+Space stays the window's menu
        {kVkPrior, false, true, true, false, kNone},
    };
    for (const Case& c : cases) {
        const DesktopKeyPress press{c.vk, c.keypad, c.alt, c.control, c.shift, 0};
        EXPECT_EQ(DesktopKeyViewCommand(press), c.expected)
            << c.vk << " keypad " << c.keypad << " alt " << c.alt << " control " << c.control;
    }
}

TEST(DesktopKeys, HelpTextNamesEveryStandIn) {
    const std::string help = DesktopDpadHelpText();
    for (const char* keys : {"Ctrl+Alt+Page Down / Page Up", "Ctrl+Alt+Insert", "Alt+Enter"}) {
        EXPECT_NE(help.find(keys), std::string::npos) << keys;
    }
}

TEST(DesktopKeys, MessagesCarryTheModifiersAndTime) {
    DesktopKeyPress press;
    press.virtualKey = kVkDown;
    press.alt = true;
    press.control = true;
    press.shift = true;
    press.time = 777;
    for (const KeyMessage& m : DesktopKeyMessages(press)) {
        EXPECT_TRUE(m.keyDown);
        EXPECT_TRUE(m.controlDown);
        EXPECT_TRUE(m.shiftDown);
        EXPECT_EQ(m.time, 777u);
    }
}

class DesktopSessionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        h.LogIn(32, 1024, 768);
        h.ClearSent();
    }
    void Press(uint32_t vk, bool keypad, bool alt, bool control = false, bool shift = false) {
        DesktopKeyPress p{vk, keypad, alt, control, shift, h.clock.GetTickCount()};
        PressDesktopKey(h.State().input, p);
    }
    ClientHarness h;
};

TEST_F(DesktopSessionTest, DpadKeysScrollZoomAndAskForAPreview) {
    Press(kVkRight, false, true);  // Alt+Right
    h.Tick();
    Press(kVkNumpad0 + 2, true, false);  // keypad 2
    h.Tick();
    Press(kVkDown, false, true, true);  // Ctrl+Alt+Down: zoom out
    h.Tick();
    Press(kVkClear, true, false);  // keypad 5
    h.Tick();
    const auto settings = h.SentSettings();
    ASSERT_EQ(settings.size(), 3u);
    EXPECT_EQ(settings[0].regionX, 8);
    EXPECT_EQ(settings[1].regionY, 8);
    EXPECT_EQ(settings[2].regionWidth, 248);
    EXPECT_EQ(settings[2].regionHeight, 276);
    EXPECT_EQ(h.SentOfType(PTYPE_REQUESTFULLSHOT).size(), 1u);
    EXPECT_TRUE(h.SentKeys().empty());
}

TEST_F(DesktopSessionTest, PageKeysZoomLikeTheArrows) {
    Press(kVkNext, false, true, true);  // Ctrl+Alt+Page Down: zoom out
    h.Tick();
    Press(kVkPrior, false, true, true);  // Ctrl+Alt+Page Up: zoom back in
    h.Tick();
    const auto settings = h.SentSettings();
    ASSERT_EQ(settings.size(), 2u);
    EXPECT_EQ(settings[0].regionWidth, 248);
    EXPECT_EQ(settings[0].regionHeight, 276);
    EXPECT_EQ(settings[1].regionWidth, 240);
    EXPECT_EQ(settings[1].regionHeight, 268);
    EXPECT_TRUE(h.SentKeys().empty());
}

TEST_F(DesktopSessionTest, OrdinaryKeysAreSentAndAltKeysAreNot) {
    Press('A', false, false, false, true);  // Shift+A
    Press('F', false, true);                // Alt+F
    Press(kVkMenu, false, true);            // Alt itself
    Press(kVkDown, false, false);           // a plain arrow
    h.Tick();
    const auto keys = h.SentKeys();
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0], (KeyInput{'A', kKeyShift}));
    EXPECT_EQ(keys[1], (KeyInput{kVkDown, 0})) << "in typed order, each with its own Shift";
    EXPECT_TRUE(h.SentSettings().empty());
}

TEST(DesktopView, FitViewZoom) {
    struct Case {
        int32_t viewWidth, viewHeight, spaceWidth, spaceHeight, expected;
    };
    const Case cases[] = {
        {240, 268, 1920, 1040, 3}, {320, 188, 1920, 1040, 5}, {240, 268, 480, 536, 2},
        {240, 268, 480, 535, 1},   {240, 268, 100, 100, 1},   {240, 268, 0, 0, 1},
        {0, 268, 1920, 1040, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FitViewZoom(c.viewWidth, c.viewHeight, c.spaceWidth, c.spaceHeight), c.expected)
            << c.spaceWidth << "x" << c.spaceHeight;
    }
}

TEST(DesktopView, KeepWindowInArea) {
    struct Case {
        const char* name;
        ScreenRect window, area, expected;
    };
    const ScreenRect screen{0, 0, 1920, 1040};
    const Case cases[] = {
        {"inside stays", {100, 100, 720, 804}, screen, {100, 100, 720, 804}},
        {"turned past the right edge", {1500, 100, 960, 564}, screen, {960, 100, 960, 564}},
        {"past the bottom edge", {100, 700, 720, 804}, screen, {100, 236, 720, 804}},
        {"past the top-left corner", {-50, -20, 720, 804}, screen, {0, 0, 720, 804}},
        {"exactly filling", {0, 0, 1920, 1040}, screen, {0, 0, 1920, 1040}},
        {"wider than the area: left edge", {300, 10, 2000, 500}, screen, {0, 10, 2000, 500}},
        {"taller than the area: top edge", {10, 300, 500, 1200}, screen, {10, 0, 500, 1200}},
        {"second monitor with a panel",
         {3800, 900, 960, 564},
         {1920, 32, 1920, 1048},
         {2880, 516, 960, 564}},
        {"area left of the origin",
         {-100, 10, 300, 200},
         {-1280, 0, 1280, 1024},
         {-300, 10, 300, 200}},
        {"area without size", {5000, 5000, 10, 10}, {0, 0, 0, 0}, {5000, 5000, 10, 10}},
        {"far coordinates do not overflow",
         {2147483000, 0, 1000, 10},
         {2147482000, 0, 1500, 100},
         {2147482500, 0, 1000, 10}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KeepWindowInArea(c.window, c.area), c.expected) << c.name;
    }
}

TEST(DesktopView, WindowToViewRoundsDown) {
    EXPECT_EQ(WindowToView(5, 7, 3), (ViewPoint{1, 2}));
    EXPECT_EQ(WindowToView(-1, -3, 3), (ViewPoint{-1, -1}));  // stays outside the view
    EXPECT_EQ(WindowToView(-3, 0, 3), (ViewPoint{-1, 0}));
    EXPECT_EQ(WindowToView(720, 804, 3), (ViewPoint{240, 268}));
    EXPECT_EQ(WindowToView(9, 9, 0), (ViewPoint{9, 9}));
}

class DesktopStylusTest : public DesktopSessionTest {
  protected:
    void SetUp() override {
        DesktopSessionTest::SetUp();
        stylus.SetZoom(2);
    }
    CDesktopStylus stylus{h.client};
};

TEST_F(DesktopStylusTest, DragAtZoomTwo) {
    stylus.LeftDown(201, 101, false, false);
    stylus.LeftMove(301, 203, false, false);
    stylus.LeftMove(2000, 10, false, false);  // outside: not sent
    stylus.LeftUp(301, 203, false, false);
    EXPECT_EQ(h.SentMice(), (std::vector<MouseInput>{{100, 50, 1}, {150, 101, 1}, {150, 101, 0}}));
}

TEST_F(DesktopStylusTest, ReleaseOutsideTheViewStillReleases) {
    stylus.LeftDown(20, 20, false, false);
    stylus.LeftUp(2000, -40, false, false);
    EXPECT_EQ(h.SentMice(), (std::vector<MouseInput>{{10, 10, 1}, {240, 0, 0}}));
}

TEST_F(DesktopStylusTest, ControlShiftTapIsTheRightButtonEvenIfReleasedFirst) {
    stylus.LeftDown(20, 20, true, true);
    stylus.LeftUp(20, 20, false, false);  // the keys were let go before the button
    EXPECT_EQ(h.SentMice(), (std::vector<MouseInput>{{10, 10, 2}, {10, 10, 0}}));
}

TEST_F(DesktopStylusTest, PressOutsideSendsNothingAndCancelReleases) {
    stylus.LeftDown(482, 0, false, false);  // view point 241: outside
    stylus.LeftUp(482, 0, false, false);
    EXPECT_TRUE(h.SentMice().empty());
    stylus.LeftDown(40, 60, false, false);
    stylus.LeftMove(44, 62, false, false);
    stylus.Cancel();
    stylus.Cancel();  // nothing more
    EXPECT_EQ(h.SentMice(), (std::vector<MouseInput>{{20, 30, 1}, {22, 31, 1}, {22, 31, 0}}));
}

TEST_F(DesktopStylusTest, PreviewClickChoosesTheRegion) {
    h.View().previewMode = true;
    stylus.LeftDown(240, 268, false, false);  // view point (120, 134)
    stylus.LeftUp(240, 268, false, false);
    EXPECT_TRUE(h.SentMice().empty());
    const auto settings = h.SentSettings();
    ASSERT_EQ(settings.size(), 1u);
    EXPECT_EQ(settings[0].regionX, 512);
    EXPECT_EQ(settings[0].regionY, 384);
}

TEST(EmulatedScreen, TurningChangesTheViewSize) {
    ManualClock clock{100};
    FakeNetwork network{clock};
    FakeTimers timers;
    RecordingMessages messages;
    CMemoryBackBuffer buffer;
    CEmulatedDeviceScreen screen;
    TempDir dir;
    CLumivoClient client(ClientPlatform{network, clock, timers, messages, buffer, screen},
                         dir.Path());
    ASSERT_TRUE(client.StartUp());
    FakeViewWindow window;
    client.View().OnInitDialog(window);
    EXPECT_EQ(client.State().view.viewWidth, 240);
    EXPECT_EQ(client.State().view.viewHeight, 268);
    TurnDevice(client, screen, false);
    EXPECT_FALSE(screen.IsPortrait());
    EXPECT_EQ(client.State().view.viewWidth, 320);
    EXPECT_EQ(client.State().view.viewHeight, 188);
    EXPECT_EQ(buffer.Width(), 320);
    EXPECT_EQ(buffer.Height(), 188);
    TurnDevice(client, screen, true);
    EXPECT_EQ(client.State().view.viewWidth, 240);
    client.View().OnViewEnded();
}

}  // namespace
}  // namespace lumivo::test
