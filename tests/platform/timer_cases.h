// The cases every timer service passes. A platform instantiates them with a rig that has
// Timers (the implementation, with IsRunning(id)), Ready() and RunUntil(done, timeoutMs), as
// for the stream socket cases.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace lumivo::test {

template <typename Rig>
class TimerCases : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(rig.Ready()) << "the platform did not start"; }
    bool RunUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
        return rig.RunUntil(done, timeoutMs);
    }
    void RunFor(int ms) {
        rig.RunUntil([] { return false; }, ms);
    }

    Rig rig;
    typename Rig::Timers m_timers;
};

TYPED_TEST_SUITE_P(TimerCases);

TYPED_TEST_P(TimerCases, RunsEveryPeriodUntilKilled) {
    auto& timers = this->m_timers;
    int ticks = 0;
    timers.SetTimer(1, 5, [&] { ++ticks; });
    EXPECT_TRUE(timers.IsRunning(1));
    ASSERT_TRUE(this->RunUntil([&] { return ticks >= 3; }));
    timers.KillTimer(1);
    const int atKill = ticks;
    this->RunFor(30);
    EXPECT_EQ(atKill, ticks);
    EXPECT_FALSE(timers.IsRunning(1));
    timers.KillTimer(1);  // harmless twice
    timers.KillTimer(7);  // and for an id never set
}

TYPED_TEST_P(TimerCases, SetTimerAgainReplacesTheProcedure) {
    auto& timers = this->m_timers;
    int first = 0, second = 0, other = 0;
    timers.SetTimer(1, 5, [&] { ++first; });
    timers.SetTimer(2, 5, [&] { ++other; });
    timers.SetTimer(1, 5, [&] { ++second; });
    ASSERT_TRUE(this->RunUntil([&] { return second >= 3 && other >= 3; }));
    EXPECT_EQ(0, first);
}

TYPED_TEST_P(TimerCases, ProcedureMayKillOrRestartItsOwnTimer) {
    auto& timers = this->m_timers;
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
    ASSERT_TRUE(this->RunUntil([&] { return after >= 3; }));
    this->RunFor(20);
    EXPECT_EQ(1, kills);
    EXPECT_EQ(1, restarts);
    EXPECT_EQ(std::string(64, 'k') + "r", seen);
    EXPECT_FALSE(timers.IsRunning(1));

    timers.SetTimer(1, 1, [&] { ++kills; });  // a killed id can be set again
    ASSERT_TRUE(this->RunUntil([&] { return kills >= 2; }));
}

REGISTER_TYPED_TEST_SUITE_P(TimerCases, RunsEveryPeriodUntilKilled,
                            SetTimerAgainReplacesTheProcedure,
                            ProcedureMayKillOrRestartItsOwnTimer);

}  // namespace lumivo::test
