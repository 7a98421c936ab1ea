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

}  // namespace lumivo
