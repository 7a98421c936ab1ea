// Runs a tick procedure from one timer of a timer service only when something is due: after each
// tick, and whenever told that something may have changed (Rearm), it asks how long until the
// next work and arms the timer for then (unless it is armed for no later), or stops it when
// nothing is due.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/tick_clock.h"
#include "platform/timer_service.h"

namespace lumivo {

class CTickSchedule {
  public:
    // msUntilDue answers the milliseconds until the next work (0: now), UINT32_MAX for none.
    // timers must outlive this object.
    // An event that finds the timer armed for no later than the next work leaves it as it is.
    CTickSchedule(ITimerService& timers, ITickClock& clock, int timerId,
                  std::function<uint32_t()> msUntilDue, std::function<void()> tick);
    ~CTickSchedule();
    CTickSchedule(const CTickSchedule&) = delete;
    CTickSchedule& operator=(const CTickSchedule&) = delete;

    // Arms the timer for the next work; from now on Rearm arms it.
    void Start();
    // Stops the timer; Rearm does nothing until the next Start.
    void Stop();
    // Arms the timer anew for the next work, or stops it when there is none; nothing while
    // stopped or inside the tick (which arms it when it returns).
    void Rearm();
    // Arms the timer to run the tick as soon as the loop is free, whatever is due (for a change
    // that is only seen once the current event is over); nothing while stopped or in the tick.
    void ArmNow();
    [[nodiscard]] bool IsStarted() const { return m_bStarted; }
    // Milliseconds until the armed timer expires (0 when overdue), UINT32_MAX when unarmed.
    [[nodiscard]] uint32_t MsUntilExpiry() const;

  private:
    void Expire();

    ITimerService& m_rTimers;
    ITickClock& m_rClock;
    int m_nTimerId;
    std::function<uint32_t()> m_fnMsUntilDue;
    std::function<void()> m_fnTick;
    bool m_bStarted = false;
    bool m_bInTick = false;
    bool m_bArmed = false;
    uint32_t m_nArmedFor = 0;  // tick the armed timer expires at
};

}  // namespace lumivo
