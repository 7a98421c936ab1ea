// Periodic timers whose procedures run on the program's one thread, between notifications.
#pragma once

#include <cstdint>
#include <functional>

namespace lumivo {

class ITimerService {
public:
    virtual ~ITimerService() = default;
    // Starts (or restarts) timer id with the given period; the procedure runs on every expiry.
    virtual void SetTimer(int id, uint32_t periodMs, std::function<void()> procedure) = 0;
    // Stops timer id; harmless when it does not run.
    virtual void KillTimer(int id) = 0;
};

}  // namespace lumivo
