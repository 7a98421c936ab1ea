#include "platform/win32/win32_tick_clock.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace lumivo {
namespace {

double PerformanceMs() {
    LARGE_INTEGER count;
    LARGE_INTEGER frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    return 1000.0 * static_cast<double>(count.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// The system tick is refreshed in steps (10 to 16 ms on Windows, and under Wine on a busy machine
// sometimes much later), so a reading may lag the performance counter; over half a second the
// lag of one stale reading cannot hide a clock that counts in other units.
TEST(Win32TickClockTest, CountsMillisecondsFromOne) {
    Win32TickClock clock;
    const uint32_t first = clock.GetTickCount();
    const double start = PerformanceMs();
    EXPECT_GE(first, 1u);
    EXPECT_LT(first, 1000u) << "counts from the clock's making, not from boot";
    uint32_t later = first;
    while (later - first < 500 && PerformanceMs() - start < 5000) {
        Sleep(5);
        later = clock.GetTickCount();
    }
    const double elapsed = PerformanceMs() - start;
    ASSERT_GE(later - first, 500u) << "the clock did not reach 500 ms in " << elapsed << " ms";
    EXPECT_GE(elapsed, 300.0) << "ticks ran faster than milliseconds";
}

}  // namespace
}  // namespace lumivo
