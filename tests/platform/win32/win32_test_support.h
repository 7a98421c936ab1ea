// Shared pieces of the Win32 platform tests: a bounded run of the thread's message loop.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>

namespace lumivo::test {

// Dispatches the messages waiting for this thread, at most a bounded number (a handler may keep
// posting new ones).
inline void DispatchWaiting() {
    MSG message;
    for (int i = 0; i < 256 && PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE); ++i) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

// Runs the message loop until done() holds or timeoutMs passed; whether done() held. The loop
// wakes at least every 2 ms to look at done() again.
inline bool RunMessagesUntil(const std::function<bool()>& done, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 2, QS_ALLINPUT);
        DispatchWaiting();
    }
    return true;
}

// Whether the program runs under Wine rather than on Windows (Wine's ntdll names its version).
inline bool RunningUnderWine() {
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace lumivo::test
