// Periodic timers from SetTimer on a hidden window of their own: WM_TIMER arrives from the
// message loop of the thread that made the object, and every call runs on that thread.
//
// Windows makes WM_TIMER only when the thread's queue holds no posted message, so a stream of
// posted messages (socket notifications under a flood of connections) would hold every timer
// back for as long as it lasts. A dispatcher of such messages calls RunDue after each, which
// runs the timers whose time has come as their WM_TIMER would (Win32SocketHub does so once
// told to: SetAfterEachMessage).
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "platform/timer_service.h"
#include "platform/win32/message_window.h"

namespace lumivo {

class Win32Timers final : public ITimerService {
  public:
    Win32Timers();
    ~Win32Timers() override;
    Win32Timers(const Win32Timers&) = delete;
    Win32Timers& operator=(const Win32Timers&) = delete;

    // Whether the timers' window could be made; without it no timer runs.
    [[nodiscard]] bool IsValid() const { return m_window.IsValid(); }
    // Starts timer id, or restarts it with the new period and procedure (the old procedure
    // runs no more). Periods below Windows' minimum (USER_TIMER_MINIMUM, 10 ms) are raised to
    // it. Safe from inside any timer procedure, its own included.
    void SetTimer(int id, uint32_t periodMs, std::function<void()> procedure) override;
    // Stops timer id; harmless when it does not run, and safe from inside its own procedure.
    void KillTimer(int id) override;
    [[nodiscard]] bool IsRunning(int id) const;
    // Runs, once each, the procedures of the timers whose period has passed since they were
    // set or last ran, and starts their period again. A timer's procedure never runs inside
    // itself (a modal loop it spins): its expiries wait until it has returned.
    void RunDue();

  private:
    struct Timer {
        // Shared with a running expiry, so that the procedure outlives a kill or restart.
        std::shared_ptr<std::function<void()>> procedure;
        uint32_t periodMs = 0;   // as Windows runs it
        uint32_t startTick = 0;  // GetTickCount when the period began
    };

    bool OnMessage(UINT message, WPARAM wParam);
    // Runs timer id's procedure once, the period started again first.
    void Expire(int id);

    Win32MessageWindow m_window;
    std::map<int, Timer> m_mTimers;
    std::set<int> m_sRunning;  // ids whose procedure runs now
};

}  // namespace lumivo
