// Periodic timers on Qt's event loop: one precise QTimer per id. A QCoreApplication must exist
// before the first SetTimer, and every call runs on its thread.
#pragma once

#include <QTimer>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "platform/timer_service.h"

namespace lumivo {

class QtTimers final : public ITimerService {
public:
    QtTimers() = default;
    ~QtTimers() override;
    QtTimers(const QtTimers&) = delete;
    QtTimers& operator=(const QtTimers&) = delete;

    // Starts timer id, or restarts it with the new period and procedure (the old procedure
    // runs no more). A period of 0 counts as 1 ms, so that a timer never spins the loop.
    // Safe from inside any timer procedure, its own included.
    void SetTimer(int id, uint32_t periodMs, std::function<void()> procedure) override;
    // Stops timer id; harmless when it does not run, and safe from inside its own procedure.
    void KillTimer(int id) override;
    [[nodiscard]] bool IsRunning(int id) const;

private:
    struct Entry {
        std::unique_ptr<QTimer> timer;
        // Shared with a running expiry, so that the procedure outlives a kill or restart.
        std::shared_ptr<std::function<void()>> procedure;
    };
    void Expire(int id);

    std::map<int, Entry> m_mTimers;
};

}  // namespace lumivo
