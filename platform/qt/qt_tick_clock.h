// Milliseconds since program start, from Qt's monotonic clock.
#pragma once

#include <QElapsedTimer>

#include "platform/tick_clock.h"

namespace lumivo {

class QtTickClock : public ITickClock {
public:
    QtTickClock() { m_timer.start(); }
    // Starts at 1, so that 0 always means "never set".
    uint32_t GetTickCount() override { return static_cast<uint32_t>(m_timer.elapsed()) + 1; }

private:
    QElapsedTimer m_timer;
};

}  // namespace lumivo
