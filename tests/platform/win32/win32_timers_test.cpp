// The window timers pass the cases of every timer service, and run on inside modal loops.
#include "platform/win32/win32_timers.h"

#include <gtest/gtest.h>

#include <algorithm>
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

TEST(Win32TimersTest, RunDueRunsTheTimersWhosePeriodHasPassedOnce) {
    Win32Timers timers;
    int shortRuns = 0, longRuns = 0;
    timers.SetTimer(1, 60, [&] { ++shortRuns; });
    timers.SetTimer(2, 600000, [&] { ++longRuns; });
    timers.RunDue();
    EXPECT_EQ(shortRuns, 0);
    Sleep(80);
    timers.RunDue();
    timers.RunDue();  // its period has started again
    EXPECT_EQ(shortRuns, 1);
    EXPECT_EQ(longRuns, 0);
    // Restarted on its run, Windows' own countdown gives no expiry at once either.
    test::RunMessagesUntil([] { return false; }, 20);
    EXPECT_EQ(shortRuns, 1);
    EXPECT_TRUE(test::RunMessagesUntil([&] { return shortRuns >= 3; }, 5000));
}

TEST(Win32TimersTest, AProcedureNeverRunsInsideItselfWhileOthersDo) {
    Win32Timers timers;
    int depth = 0, deepest = 0, outer = 0, other = 0;
    timers.SetTimer(1, 10, [&] {
        ++outer;
        deepest = std::max(deepest, ++depth);
        // A modal loop inside the procedure, with timers looked at between its messages too.
        if (outer == 1) {
            EXPECT_TRUE(test::ShowMessageBoxUntil(
                [&] {
                    timers.RunDue();
                    return other >= 5;
                },
                5000));
        }
        --depth;
    });
    timers.SetTimer(2, 10, [&] { ++other; });
    ASSERT_TRUE(test::RunMessagesUntil([&] { return outer >= 2; }, 10000));
    EXPECT_EQ(deepest, 1);
    EXPECT_GE(other, 5);
}

}  // namespace

namespace test {
INSTANTIATE_TYPED_TEST_SUITE_P(Win32, TimerCases, Win32TimerRig);
}  // namespace test

}  // namespace lumivo
