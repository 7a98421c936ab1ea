// XTest input on a private Xvfb, received by a window of the test's own that records its events:
// the pointer moves and clicks where asked, keys from the client's virtual-key codes type the
// right characters with Shift and Control as the server's input logic presses them, and
// nothing else arrives.
// gtest first: Xlib defines macros (None, Bool, Status) that its headers use as names.
#include <gtest/gtest.h>

#include "platform/x11/xtest_injector.h"

#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include <string>

#include "common/messages.h"
#include "platform/x11/virtual_key_map.h"
#include "platform/x11/x11_display.h"
#include "server/input_injection.h"
#include "tests/platform/x11/x11_test_window.h"
#include "tests/support/xvfb_server.h"

namespace lumivo {
namespace {

using testing_support::TestWindow;
using testing_support::XvfbServer;

constexpr int kScreenW = 400;
constexpr int kScreenH = 300;

class XTestInjectorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(xvfb.Started()) << xvfb.Log();
        ASSERT_TRUE(window.IsOpen());
        ASSERT_TRUE(window.Show());
        ASSERT_TRUE(injector.IsAvailable());
        window.ClearEvents();
    }
    // One key stroke as the server's input logic makes it from a key record.
    void Type(int virtualKey, int modifiers = 0) {
        KeyInput record{};
        record.virtualKey = static_cast<uint16_t>(virtualKey);
        record.modifiers = static_cast<uint16_t>(modifiers);
        input.InjectKey(record);
    }
    // Types a marker key and waits for it: every event sent before it has arrived then.
    bool Settle() {
        injector.KeyEvent(0x7B, true);  // F12
        injector.KeyEvent(0x7B, false);
        const KeyCode f12 = XKeysymToKeycode(window.Connection(), XK_F12);
        return window.WaitFor(
            [f12](const XEvent& e) { return e.type == KeyRelease && e.xkey.keycode == f12; });
    }
    // The kept key events as "+keysym" for a press and "-keysym" for a release, marker left out.
    std::string KeyTrace() {
        std::string trace;
        for (const XEvent& e : window.Events()) {
            if (e.type != KeyPress && e.type != KeyRelease) continue;
            const KeySym keysym = XkbKeycodeToKeysym(window.Connection(), e.xkey.keycode, 0, 0);
            if (keysym == XK_F12) continue;
            trace += (e.type == KeyPress ? " +" : " -") + std::string(XKeysymToString(keysym));
        }
        return trace;
    }

    XvfbServer xvfb{std::to_string(kScreenW) + "x" + std::to_string(kScreenH) + "x24"};
    TestWindow window{0, 0, kScreenW, kScreenH};  // the whole screen: it gets every event
    CX11Display display;
    CXTestInjector injector{display};
    CInputInjection input{injector};
};

TEST_F(XTestInjectorTest, PointerMovesAndClicksWhereAsked) {
    injector.SetCursorPos(123, 45);
    ASSERT_TRUE(window.WaitFor([](const XEvent& e) {
        return e.type == MotionNotify && e.xmotion.x_root == 123 && e.xmotion.y_root == 45;
    }));
    injector.MouseButtonEvent(MouseButton::kLeft, true);
    injector.MouseButtonEvent(MouseButton::kLeft, false);
    injector.MouseButtonEvent(MouseButton::kRight, true);
    injector.MouseButtonEvent(MouseButton::kRight, false);
    ASSERT_TRUE(window.WaitForCount(ButtonRelease, 2));
    std::string trace;
    for (const XEvent& e : window.Events()) {
        if (e.type != ButtonPress && e.type != ButtonRelease) continue;
        trace += (e.type == ButtonPress ? " down" : " up") + std::to_string(e.xbutton.button) +
                 "@" + std::to_string(e.xbutton.x_root) + "," + std::to_string(e.xbutton.y_root);
    }
    EXPECT_EQ(trace, " down1@123,45 up1@123,45 down3@123,45 up3@123,45");
}

TEST_F(XTestInjectorTest, PositionsOffTheScreenAreClampedToIt) {
    struct Case {
        int x, y, expectX, expectY;
    };
    const Case cases[] = {
        {kScreenW, kScreenH, kScreenW - 1, kScreenH - 1},  // the server logic's accepted edge
        {100000, 7, kScreenW - 1, 7},
        {-5, -2'000'000'000, 0, 0},
        {10, 2'000'000'000, 10, kScreenH - 1},
    };
    for (const Case& c : cases) {
        injector.SetCursorPos(c.x, c.y);
        Window root = 0, child = 0;
        int rootX = -1, rootY = -1, winX = 0, winY = 0;
        unsigned mask = 0;
        // The pointer query goes after the motion on the same server, so it sees the move.
        XSync(display.Get(), False);
        XQueryPointer(window.Connection(), window.Id(), &root, &child, &rootX, &rootY, &winX, &winY,
                      &mask);
        EXPECT_EQ(rootX, c.expectX) << c.x << "," << c.y;
        EXPECT_EQ(rootY, c.expectY) << c.x << "," << c.y;
    }
}

TEST_F(XTestInjectorTest, KeyRecordsTypeTheirCharactersAndNothingElse) {
    Type('H', kKeyShift);
    Type('I');
    Type('1', kKeyShift);
    Type(0xBF);  // '/' of a US keyboard
    Type(0x20);  // space
    Type('C', kKeyControl);
    ASSERT_TRUE(Settle());
    // Shift and Control are pressed around their key and released after it; a stroke without
    // them sends no release of a key that was never pressed.
    EXPECT_EQ(KeyTrace(),
              " +Shift_L +h -h -Shift_L +i -i +Shift_L +1 -1 -Shift_L +slash -slash +space -space"
              " +Control_L +c -c -Control_L");
    EXPECT_EQ(window.TypedText().substr(0, 6), "Hi!/ \x03");
}

TEST_F(XTestInjectorTest, CodesWithoutAKeysymAreSkipped) {
    // Unassigned, reserved and OEM codes a US keyboard does not have.
    for (int code : {0x00, 0x07, 0x0A, 0x3A, 0x40, 0x5E, 0x88, 0xE5, 0xFF}) {
        EXPECT_EQ(KeysymForVirtualKey(code), static_cast<KeySym>(NoSymbol)) << code;
        Type(code);
        Type(code, kKeyShift | kKeyControl);
    }
    ASSERT_TRUE(Settle());
    // The Shift and Control of the second strokes still come, as the input logic asks for them.
    std::string expected;
    for (int i = 0; i < 9; ++i) expected += " +Shift_L +Control_L -Shift_L -Control_L";
    EXPECT_EQ(KeyTrace(), expected);
}

TEST_F(XTestInjectorTest, EveryPrintableKeyOfTheMapTypesItsCharacter) {
    // Letters, digits and US punctuation, each as its unshifted and its shifted character.
    struct Key {
        int virtualKey;
        char plain;
        char shifted;
    };
    std::vector<Key> keys;
    for (int i = 0; i < 26; ++i)
        keys.push_back({'A' + i, static_cast<char>('a' + i), static_cast<char>('A' + i)});
    const char* digitsShifted = ")!@#$%^&*(";
    for (int i = 0; i < 10; ++i)
        keys.push_back({'0' + i, static_cast<char>('0' + i), digitsShifted[i]});
    const Key punctuation[] = {{0xBA, ';', ':'}, {0xBB, '=', '+'},  {0xBC, ',', '<'},
                               {0xBD, '-', '_'}, {0xBE, '.', '>'},  {0xBF, '/', '?'},
                               {0xC0, '`', '~'}, {0xDB, '[', '{'},  {0xDC, '\\', '|'},
                               {0xDD, ']', '}'}, {0xDE, '\'', '"'}, {0x20, ' ', ' '}};
    keys.insert(keys.end(), std::begin(punctuation), std::end(punctuation));
    std::string expected;
    for (const Key& key : keys) {
        Type(key.virtualKey);
        Type(key.virtualKey, kKeyShift);
        expected += key.plain;
        expected += key.shifted;
    }
    Type(0x0D);  // Return
    Type(0x09);  // Tab
    Type(0x08);  // Backspace
    Type(0x1B);  // Escape
    expected += "\r\t\b\x1b";
    ASSERT_TRUE(Settle());
    EXPECT_EQ(window.TypedText(), expected);
}

TEST_F(XTestInjectorTest, EveryNamedKeyReachesTheDesktop) {
    struct Named {
        int virtualKey;
        const char* keysym;
    };
    const Named named[] = {
        {0x25, "Left"},  {0x26, "Up"},      {0x27, "Right"},     {0x28, "Down"},   {0x24, "Home"},
        {0x23, "End"},   {0x21, "Prior"},   {0x22, "Next"},      {0x2D, "Insert"}, {0x2E, "Delete"},
        {0x12, "Alt_L"}, {0x5B, "Super_L"}, {0x5C, "Super_R"},   {0x70, "F1"},     {0x75, "F6"},
        {0x7A, "F11"},   {0x10, "Shift_L"}, {0x11, "Control_L"},
    };
    for (const Named& key : named) {
        injector.KeyEvent(key.virtualKey, true);
        injector.KeyEvent(key.virtualKey, false);
    }
    ASSERT_TRUE(Settle());
    std::string expected;
    for (const Named& key : named) expected += std::string(" +") + key.keysym + " -" + key.keysym;
    EXPECT_EQ(KeyTrace(), expected);
}

}  // namespace
}  // namespace lumivo
