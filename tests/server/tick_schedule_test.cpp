// The sleeping frame timer on the manual clock: the armed deadline is the earliest due work, none
// is armed when nothing is due, a change after a quiet stretch starts its frame at once, and
// frames still keep the interval between them.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "server/tick_schedule.h"
#include "tests/server/imaging_rig.h"

namespace lumivo::test {
namespace {

constexpr ClientSettings kView{0, 0, 160, 160, 160, 160, 1, 0};

// The rig's server ticking from its fake timers as the programs wire it.
struct ScheduledRig : ImagingRig {
    ScheduledRig() {
        screen.reportsChanges = true;
        config.maxBlocksPerFrame = 4096;  // the first frame sends every block
        server.SetWakeCallback([this] { ticks.Rearm(); });
    }
    ~ScheduledRig() { server.SetWakeCallback({}); }
    // Lets the armed timer expire: the clock moves to its deadline and it fires.
    void Expire() {
        ASSERT_TRUE(timers.IsRunning(kTimerId)) << "nothing armed";
        clock.Advance(ticks.MsUntilExpiry());
        timers.Fire(kTimerId);
    }
    [[nodiscard]] uint32_t Armed() const {
        if (!timers.IsRunning(kTimerId)) return CFramePump::kNothingDue;
        return ticks.MsUntilExpiry();
    }
    static constexpr int kTimerId = 1;
    CTickSchedule ticks{timers, clock, kTimerId, [this] { return server.MsUntilDue(); },
                        [this] { server.FramePumpTimerProc(); }};
};

TEST(TickScheduleTest, TheArmedDeadlineIsTheEarliestDueWork) {
    const uint32_t interval = 25;
    const struct Case {
        const char* name;
        void (*set)(ScheduledRig&);
        uint32_t armed;
    } cases[] = {
        {"listening, nobody logged in: nothing", [](ScheduledRig&) {}, CFramePump::kNothingDue},
        {"the window shows the data rate",
         [](ScheduledRig& r) {
             r.observer.shown = true;
             r.ticks.Rearm();
         },
         CFramePump::kDataRatePeriodMs + 1},
        {"the listener cannot open: a retry",
         [](ScheduledRig& r) {
             r.network.takenPorts.insert(static_cast<unsigned>(r.config.port));
             r.session.Listener().CloseSocket();
             r.ticks.Rearm();
             r.Expire();  // the try that fails
         },
         CServerSession::kListenRetryMs},
        {"a newcomer's login deadline",
         [](ScheduledRig& r) {
             r.Login(kView);
             r.Expire();
             auto newcomer = r.network.Dial(static_cast<unsigned>(r.config.port));
             r.network.RunPending();
             r.clock.Advance(900);
             r.ticks.Rearm();
         },
         CFramePump::kWholePassPeriodMs - 900},  // the check comes before the deadline
        {"a newcomer's login deadline before the check",
         [](ScheduledRig& r) {
             r.Login(kView);
             r.Expire();
             r.clock.Advance(CServerSession::kNewcomerLoginMs - 100);
             auto newcomer = r.network.Dial(static_cast<unsigned>(r.config.port));
             r.network.RunPending();
             r.clock.Advance(CServerSession::kNewcomerLoginMs - 10);
             r.Expire();  // the check; the deadline comes 11 ms later
         },
         11},
        {"logged in: the first frame at the end of the interval of the last tick",
         [](ScheduledRig& r) { r.Login(kView); }, interval},
        {"logged in, streamed: the next check",
         [](ScheduledRig& r) {
             r.Login(kView);
             r.Expire();  // first frame: the whole region, every block out
             r.clock.Advance(100);
             r.ticks.Rearm();
         },
         CFramePump::kWholePassPeriodMs - 100},
        {"a change reported just after a frame: the interval's end",
         [](ScheduledRig& r) {
             r.Login(kView);
             r.Expire();
             r.clock.Advance(5);
             r.screen.ReportChange({0, 0, 8, 8});
         },
         interval - 5},
        {"a block held off: its end",
         [](ScheduledRig& r) {
             r.config.resendHoldoff = 300;
             r.Login(kView);
             r.Expire();
             r.clock.Advance(interval);
             r.screen.FillRect({0, 0, 8, 8}, 9, 9, 9);
             r.screen.ReportChange({0, 0, 8, 8});
             r.Expire();  // the change is found; its block waits out the hold-off
         },
         300 + 1 - interval},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScheduledRig rig;
        rig.config.frameInterval = static_cast<int32_t>(interval);
        rig.config.resendHoldoff = 0;
        rig.Start();
        rig.ticks.Start();
        c.set(rig);
        EXPECT_EQ(rig.Armed(), c.armed);
        EXPECT_EQ(rig.server.MsUntilDue(), c.armed);
    }
}

TEST(TickScheduleTest, AChangeAfterAQuietStretchStartsItsFrameAtOnce) {
    ScheduledRig rig;
    rig.Start();
    rig.ticks.Start();
    rig.Login(kView);
    rig.Expire();
    (void)rig.TakeBlocks();
    rig.clock.Advance(700);  // quiet: nothing due before the check
    rig.screen.FillRect({20, 20, 4, 4}, 1, 2, 3);
    rig.screen.ReportChange({20, 20, 4, 4});
    ASSERT_EQ(rig.Armed(), 0u) << "the interval has long passed";
    rig.timers.Fire(ScheduledRig::kTimerId);
    EXPECT_EQ(rig.TakeBlocks().size(), 1u);
    EXPECT_EQ(rig.Armed(), CFramePump::kWholePassPeriodMs - 700) << "asleep again";
}

// A change reported every millisecond: frames exactly one interval apart, never closer.
TEST(TickScheduleTest, FramesKeepTheIntervalWhateverWakesThem) {
    for (int32_t interval : {1, 25, 40}) {
        ScheduledRig rig;
        rig.config.frameInterval = interval;
        rig.Start();
        rig.ticks.Start();
        rig.Login(kView);
        std::vector<int32_t> frames;
        std::vector<uint32_t> times;
        for (int ms = 0; ms < 400; ++ms) {
            rig.screen.ReportChange({ms % 150, 0, 4, 4});
            if (rig.Armed() == 0) rig.timers.Fire(ScheduledRig::kTimerId);
            const int32_t frame = rig.imaging.Pump()->FrameCounter();
            if (frames.empty() || frame != frames.back()) {
                frames.push_back(frame);
                times.push_back(rig.clock.GetTickCount());
            }
            rig.clock.Advance(1);
        }
        ASSERT_GT(times.size(), 2u) << interval;
        for (size_t k = 1; k < times.size(); ++k) {
            EXPECT_EQ(times[k] - times[k - 1], static_cast<uint32_t>(interval)) << interval;
        }
    }
}

// ArmNow runs the tick once the loop is free though nothing is due, then the timer sleeps again.
TEST(TickScheduleTest, ArmNowTicksOnceThenSleeps) {
    ScheduledRig rig;
    rig.Start();
    rig.ticks.Start();
    ASSERT_EQ(rig.Armed(), CFramePump::kNothingDue);
    rig.ticks.ArmNow();
    ASSERT_EQ(rig.Armed(), 0u);
    rig.timers.Fire(ScheduledRig::kTimerId);
    EXPECT_EQ(rig.Armed(), CFramePump::kNothingDue);
    EXPECT_FALSE(rig.timers.IsRunning(ScheduledRig::kTimerId));
    rig.ticks.Stop();
    rig.ticks.ArmNow();
    EXPECT_FALSE(rig.timers.IsRunning(ScheduledRig::kTimerId)) << "stopped for good";
}

}  // namespace
}  // namespace lumivo::test
