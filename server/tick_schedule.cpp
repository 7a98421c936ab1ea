#include "server/tick_schedule.h"

#include <utility>

namespace lumivo {

CTickSchedule::CTickSchedule(ITimerService& timers, ITickClock& clock, int timerId,
                             std::function<uint32_t()> msUntilDue, std::function<void()> tick)
    : m_rTimers(timers),
      m_rClock(clock),
      m_nTimerId(timerId),
      m_fnMsUntilDue(std::move(msUntilDue)),
      m_fnTick(std::move(tick)) {}

CTickSchedule::~CTickSchedule() {
    Stop();
}

void CTickSchedule::Start() {
    m_bStarted = true;
    Rearm();
}

void CTickSchedule::Stop() {
    if (!m_bStarted) return;
    m_bStarted = false;
    m_bArmed = false;
    m_rTimers.KillTimer(m_nTimerId);
}

void CTickSchedule::Rearm() {
    if (!m_bStarted || m_bInTick) return;
    const uint32_t due = m_fnMsUntilDue();
    if (due == UINT32_MAX) {
        m_bArmed = false;
        m_rTimers.KillTimer(m_nTimerId);
        return;
    }
    // A timer armed for no later stays: restarting it on every event would put it off for as
    // long as events come faster than its period.
    const uint32_t now = m_rClock.GetTickCount();
    if (m_bArmed && static_cast<int32_t>(m_nArmedFor - now) <= static_cast<int32_t>(due)) return;
    m_bArmed = true;
    m_nArmedFor = now + due;
    m_rTimers.SetTimer(m_nTimerId, due, [this] { Expire(); });
}

void CTickSchedule::ArmNow() {
    if (!m_bStarted || m_bInTick) return;
    m_bArmed = true;
    m_nArmedFor = m_rClock.GetTickCount();
    m_rTimers.SetTimer(m_nTimerId, 0, [this] { Expire(); });
}

uint32_t CTickSchedule::MsUntilExpiry() const {
    if (!m_bArmed) return UINT32_MAX;
    const auto left = static_cast<int32_t>(m_nArmedFor - m_rClock.GetTickCount());
    return left < 0 ? 0 : static_cast<uint32_t>(left);
}

void CTickSchedule::Expire() {
    m_bArmed = false;  // armed anew below (a periodic timer would fire again: set it anew)
    m_bInTick = true;
    m_fnTick();
    m_bInTick = false;
    Rearm();
}

}  // namespace lumivo
