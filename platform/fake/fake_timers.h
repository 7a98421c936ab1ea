// Timers that fire only when a test says so.
#pragma once

#include <functional>
#include <map>

#include "platform/timer_service.h"

namespace lumivo {

class FakeTimers : public ITimerService {
public:
    struct Timer {
        uint32_t periodMs;
        std::function<void()> procedure;
    };
    void SetTimer(int id, uint32_t periodMs, std::function<void()> procedure) override {
        m_timers[id] = Timer{periodMs, std::move(procedure)};
    }
    void KillTimer(int id) override { m_timers.erase(id); }
    [[nodiscard]] bool IsRunning(int id) const { return m_timers.count(id) != 0; }
    [[nodiscard]] uint32_t Period(int id) const { return m_timers.at(id).periodMs; }
    // Runs timer id's procedure once, as an expiry would.
    void Fire(int id) {
        auto it = m_timers.find(id);
        if (it != m_timers.end()) {
            auto procedure = it->second.procedure;  // the procedure may kill or reset the timer
            procedure();
        }
    }

private:
    std::map<int, Timer> m_timers;
};

}  // namespace lumivo
