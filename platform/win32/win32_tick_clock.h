// Milliseconds since the clock was made, from the system's tick count.
#pragma once

#include <cstdint>

#include "platform/tick_clock.h"

namespace lumivo {

class Win32TickClock final : public ITickClock {
  public:
    Win32TickClock();
    // Starts at 1, so that 0 always means "never set"; wraps after 49.7 days like any tick.
    uint32_t GetTickCount() override;

  private:
    uint64_t m_nStart;
};

}  // namespace lumivo
