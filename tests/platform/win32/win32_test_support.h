// Shared pieces of the Win32 platform tests: a bounded run of the thread's message loop.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <string>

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

// Shows a real modal message box, as a handler that asks the user something does, and closes it
// once done() holds or timeoutMs passed; done() is looked at every 5 ms from a thread timer,
// whose expiries the box's own message loop dispatches. Whether done() held. Needs a display.
inline bool ShowMessageBoxUntil(const std::function<bool()>& done, int timeoutMs) {
    struct Watch {
        const std::function<bool()>* done;
        std::chrono::steady_clock::time_point deadline;
        bool held;
    };
    static thread_local Watch* current = nullptr;
    Watch watch{&done, std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs),
                false};
    Watch* const outer = current;
    current = &watch;
    const UINT_PTR timer = SetTimer(nullptr, 0, 5, [](HWND, UINT, UINT_PTR, DWORD) {
        Watch& w = *current;
        w.held = w.held || (*w.done)();
        if (!w.held && std::chrono::steady_clock::now() < w.deadline) return;
        EnumThreadWindows(
            GetCurrentThreadId(),
            [](HWND window, LPARAM) -> BOOL {
                char name[16] = {};
                GetClassNameA(window, name, sizeof name);
                if (std::string(name) == "#32770") PostMessageA(window, WM_CLOSE, 0, 0);
                return TRUE;
            },
            0);
    });
    MessageBoxA(nullptr, "A handler waits here.", "Lumivo test", MB_OK);
    KillTimer(nullptr, timer);
    current = outer;
    return watch.held;
}

// Whether the program runs under Wine rather than on Windows (Wine's ntdll names its version).
inline bool RunningUnderWine() {
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace lumivo::test
