// Input replayed through the desktop reaches the window under the pointer or with the focus,
// as the user's own would. Needs a display (under Wine: the Xvfb of the test run).
#include "platform/win32/win32_input_injector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/platform/win32/desktop/test_window.h"
#include "tests/platform/win32/win32_test_support.h"

namespace lumivo {
namespace {

constexpr int kLeft = 200, kTop = 150, kWidth = 120, kHeight = 90;

class Win32InputInjectorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(nullptr, window.Handle());
        // Shown and focused once the window has been painted and activated.
        test::RunMessagesUntil([&] { return GetForegroundWindow() == window.Handle(); }, 5000);
    }
    bool WaitForInput(size_t count) {
        return test::RunMessagesUntil([&] { return window.input.size() >= count; }, 5000);
    }

    test::TestWindow window{kLeft, kTop, kWidth, kHeight};
    Win32InputInjector injector;
};

TEST_F(Win32InputInjectorTest, MovesThePointerToScreenPixels) {
    for (const POINT want : {POINT{kLeft + 10, kTop + 20}, POINT{0, 0}, POINT{333, 222}}) {
        injector.SetCursorPos(want.x, want.y);
        POINT now{};
        ASSERT_TRUE(GetCursorPos(&now));
        EXPECT_EQ(want.x, now.x);
        EXPECT_EQ(want.y, now.y);
    }
}

TEST_F(Win32InputInjectorTest, ButtonsPressAndReleaseWhereThePointerIs) {
    injector.SetCursorPos(kLeft + 30, kTop + 40);
    injector.MouseButtonEvent(MouseButton::kLeft, true);
    injector.MouseButtonEvent(MouseButton::kLeft, false);
    injector.SetCursorPos(kLeft + 7, kTop + 9);
    injector.MouseButtonEvent(MouseButton::kRight, true);
    injector.MouseButtonEvent(MouseButton::kRight, false);
    ASSERT_TRUE(WaitForInput(4)) << window.input.size();
    EXPECT_EQ((std::vector<std::string>{"left down 30 40", "left up 30 40", "right down 7 9",
                                        "right up 7 9"}),
              window.input);
}

TEST_F(Win32InputInjectorTest, KeysGoToTheFocusedWindowByVirtualKeyCode) {
    // A letter, Shift held around a digit, and a code above 127 (VK_OEM_1).
    injector.KeyEvent('A', true);
    injector.KeyEvent('A', false);
    injector.KeyEvent(VK_SHIFT, true);
    injector.KeyEvent('7', true);
    injector.KeyEvent('7', false);
    injector.KeyEvent(VK_SHIFT, false);
    injector.KeyEvent(VK_OEM_1, true);
    injector.KeyEvent(VK_OEM_1, false);
    ASSERT_TRUE(WaitForInput(8)) << window.input.size();
    EXPECT_EQ((std::vector<std::string>{"down 65", "up 65", "down 16", "down 55", "up 55", "up 16",
                                        "down 186", "up 186"}),
              window.input);
}

}  // namespace
}  // namespace lumivo
