// The window timers pass the cases of every timer service, and run on inside modal loops.
#include "platform/win32/win32_timers.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/platform/timer_cases.h"
#include "tests/platform/win32/win32_test_support.h"

namespace lumivo {
namespace {

struct Win32TimerRig {
    using Timers = Win32Timers;

    [[nodiscard]] bool Ready() const { return true; }
    bool RunUntil(const std::function<bool()>& done, int timeoutMs) {
        return test::RunMessagesUntil(done, timeoutMs);
    }
};

TEST(Win32TimersTest, RunOnInsideAModalMessageBox) {
    Win32Timers timers;
    int ticks = 0;
    timers.SetTimer(1, 10, [&] { ++ticks; });
    EXPECT_TRUE(test::ShowMessageBoxUntil([&] { return ticks >= 3; }, 5000)) << ticks;
}

}  // namespace

namespace test {
INSTANTIATE_TYPED_TEST_SUITE_P(Win32, TimerCases, Win32TimerRig);
}  // namespace test

}  // namespace lumivo
