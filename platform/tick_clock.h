// A millisecond tick count, unsigned 32-bit, counting from program start.
#pragma once

#include <cstdint>

namespace lumivo {

class ITickClock {
  public:
    virtual ~ITickClock() = default;
    [[nodiscard]] virtual uint32_t GetTickCount() = 0;
};

// Whether tick count now has passed the stored time: a wrap-safe "now > stored", with a stored
// time of 0 (never set) always counting as passed.
[[nodiscard]] inline bool TickPassed(uint32_t now, uint32_t stored) {
    return stored == 0 || static_cast<int32_t>(now - stored) > 0;
}

// Waits that may not be looked at again for weeks (a block's hold-off, a login lockout) store
// when they began and compare the time elapsed, which reads right for a start of any age up to
// the clock's wrap; a stored deadline would look "not yet" again once it is 2^31 ms old.
// A wait of ms started at start (0: none) runs until the tick is past start + ms.
[[nodiscard]] inline bool TickWaitRunning(uint32_t now, uint32_t start, uint32_t ms) {
    return start != 0 && static_cast<uint32_t>(now - start) <= ms;
}
// The start to store for such a wait: never 0, which means "no wait".
[[nodiscard]] inline uint32_t TickWaitStart(uint32_t now) {
    return now == 0 ? 1 : now;
}

}  // namespace lumivo
