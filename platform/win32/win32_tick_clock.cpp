#include "platform/win32/win32_tick_clock.h"

#include <windows.h>

namespace lumivo {

// GetTickCount64 counts from boot without wrapping, so the difference is exact at any uptime.
Win32TickClock::Win32TickClock() : m_nStart(GetTickCount64()) {}

uint32_t Win32TickClock::GetTickCount() {
    return static_cast<uint32_t>(GetTickCount64() - m_nStart) + 1;
}

}  // namespace lumivo
