// Periodic timers from SetTimer on a hidden window of their own: WM_TIMER arrives from the
// message loop of the thread that made the object, and every call runs on that thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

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
    // runs no more). Windows raises periods below its minimum (10 ms) to that minimum.
    // Safe from inside any timer procedure, its own included.
    void SetTimer(int id, uint32_t periodMs, std::function<void()> procedure) override;
    // Stops timer id; harmless when it does not run, and safe from inside its own procedure.
    void KillTimer(int id) override;
    [[nodiscard]] bool IsRunning(int id) const;

  private:
    bool OnMessage(UINT message, WPARAM wParam);

    Win32MessageWindow m_window;
    // Shared with a running expiry, so that the procedure outlives a kill or restart.
    std::map<int, std::shared_ptr<std::function<void()>>> m_mProcedures;
};

}  // namespace lumivo
