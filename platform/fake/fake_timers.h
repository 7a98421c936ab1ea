// Timers that fire only when a test says so: one by one with Fire, or all that are due on a
// manual clock with RunDue.
#pragma once

#include <functional>
#include <map>

#include "platform/tick_clock.h"
#include "platform/timer_service.h"

namespace lumivo {

class FakeTimers : public ITimerService {
public:
    struct Timer {
        uint32_t periodMs;
        std::function<void()> procedure;
        uint32_t lastExpiry;  // when the timer was set or last expired, on the clock
        unsigned generation;  // counts every SetTimer, so that a timer set anew is told apart
    };
    FakeTimers() = default;
    // With a clock, RunDue fires each timer whose period has passed on it.
    explicit FakeTimers(ITickClock& clock) : m_pClock(&clock) {}

    void SetTimer(int id, uint32_t periodMs, std::function<void()> procedure) override {
        m_timers[id] = Timer{periodMs, std::move(procedure), Now(), ++m_nGeneration};
    }
    void KillTimer(int id) override { m_timers.erase(id); }
    [[nodiscard]] bool IsRunning(int id) const { return m_timers.count(id) != 0; }
    [[nodiscard]] uint32_t Period(int id) const { return m_timers.at(id).periodMs; }
    // Runs timer id's procedure once, as an expiry would.
    void Fire(int id) {
        auto it = m_timers.find(id);
        if (it != m_timers.end()) {
            it->second.lastExpiry = Now();
            auto procedure = it->second.procedure;  // the procedure may kill or reset the timer
            procedure();
        }
    }
    // Fires, once each, every timer whose period has passed since it was set or last expired.
    void RunDue() {
        std::map<int, unsigned> due;  // id and generation
        for (const auto& [id, timer] : m_timers) {
            if (Now() - timer.lastExpiry >= timer.periodMs) due.emplace(id, timer.generation);
        }
        for (const auto& [id, generation] : due) {
            auto it = m_timers.find(id);
            // Skip timers that an earlier procedure killed or set anew.
            if (it == m_timers.end() || it->second.generation != generation) continue;
            Fire(id);
        }
    }

private:
    [[nodiscard]] uint32_t Now() const { return m_pClock ? m_pClock->GetTickCount() : 0; }

    ITickClock* m_pClock = nullptr;
    unsigned m_nGeneration = 0;
    std::map<int, Timer> m_timers;
};

}  // namespace lumivo
