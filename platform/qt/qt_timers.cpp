#include "platform/qt/qt_timers.h"

#include <algorithm>
#include <cstdint>

namespace lumivo {

QtTimers::~QtTimers() {
    for (auto& [id, entry] : m_mTimers) entry.timer->stop();
}

void QtTimers::SetTimer(int id, uint32_t periodMs, std::function<void()> procedure) {
    Entry& entry = m_mTimers[id];
    if (!entry.timer) {
        entry.timer = std::make_unique<QTimer>();
        entry.timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(entry.timer.get(), &QTimer::timeout, entry.timer.get(),
                         [this, id] { Expire(id); });
    }
    entry.procedure = std::make_shared<std::function<void()>>(std::move(procedure));
    const uint32_t period = periodMs == 0 ? 1 : periodMs;
    entry.timer->start(static_cast<int>(std::min<uint32_t>(period, INT32_MAX)));
}

void QtTimers::KillTimer(int id) {
    auto it = m_mTimers.find(id);
    if (it == m_mTimers.end()) return;
    // The QTimer itself stays: this may run inside its own timeout signal.
    it->second.timer->stop();
    it->second.procedure.reset();
}

bool QtTimers::IsRunning(int id) const {
    auto it = m_mTimers.find(id);
    return it != m_mTimers.end() && it->second.timer->isActive();
}

void QtTimers::Expire(int id) {
    auto it = m_mTimers.find(id);
    if (it == m_mTimers.end() || !it->second.procedure) return;
    const std::shared_ptr<std::function<void()>> procedure = it->second.procedure;
    (*procedure)();
}

}  // namespace lumivo
