#include "platform/qt/qt_timers.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/platform/qt_test_support.h"

namespace lumivo {
namespace {

using test::RunFor;
using test::RunUntil;

class QtTimersTest : public ::testing::Test {
protected:
    void SetUp() override { test::EnsureQtApp(); }
    QtTimers timers;
};

TEST_F(QtTimersTest, RunsEveryPeriodUntilKilled) {
    int ticks = 0;
    timers.SetTimer(1, 5, [&] { ++ticks; });
    EXPECT_TRUE(timers.IsRunning(1));
    ASSERT_TRUE(RunUntil([&] { return ticks >= 3; }));
    timers.KillTimer(1);
    const int atKill = ticks;
    RunFor(30);
    EXPECT_EQ(atKill, ticks);
    EXPECT_FALSE(timers.IsRunning(1));
    timers.KillTimer(1);  // harmless twice
    timers.KillTimer(7);  // and for an id never set
}

TEST_F(QtTimersTest, SetTimerAgainReplacesTheProcedure) {
    int first = 0, second = 0, other = 0;
    timers.SetTimer(1, 5, [&] { ++first; });
    timers.SetTimer(2, 5, [&] { ++other; });
    timers.SetTimer(1, 5, [&] { ++second; });
    ASSERT_TRUE(RunUntil([&] { return second >= 3 && other >= 3; }));
    EXPECT_EQ(0, first);
}

TEST_F(QtTimersTest, ProcedureMayKillOrRestartItsOwnTimer) {
    // The captured text would be freed if the running procedure were destroyed by the kill.
    int kills = 0;
    std::string seen;
    timers.SetTimer(1, 1, [&, tag = std::string(64, 'k')] {
        ++kills;
        timers.KillTimer(1);
        seen = tag;
    });
    int restarts = 0, after = 0;
    timers.SetTimer(2, 1, [&, tag = std::string(64, 'r')] {
        ++restarts;
        timers.SetTimer(2, 2, [&] { ++after; });
        seen += tag.substr(0, 1);
    });
    ASSERT_TRUE(RunUntil([&] { return after >= 3; }));
    RunFor(20);
    EXPECT_EQ(1, kills);
    EXPECT_EQ(1, restarts);
    EXPECT_EQ(std::string(64, 'k') + "r", seen);
    EXPECT_FALSE(timers.IsRunning(1));

    timers.SetTimer(1, 1, [&] { ++kills; });  // a killed id can be set again
    ASSERT_TRUE(RunUntil([&] { return kills >= 2; }));
}

}  // namespace
}  // namespace lumivo
