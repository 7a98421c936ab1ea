#include "platform/win32/win32_tick_clock.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace lumivo {
namespace {

TEST(Win32TickClockTest, CountsMillisecondsFromOne) {
    Win32TickClock clock;
    const uint32_t first = clock.GetTickCount();
    EXPECT_GE(first, 1u);
    EXPECT_LT(first, 1000u) << "counts from the clock's making, not from boot";
    Sleep(50);
    const uint32_t later = clock.GetTickCount();
    EXPECT_GE(later - first, 40u);  // the system tick has a granularity of 10 to 16 ms
    EXPECT_LT(later - first, 5000u);
}

}  // namespace
}  // namespace lumivo
