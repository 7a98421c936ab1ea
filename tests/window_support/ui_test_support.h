// Helpers of the Win32 window tests: a bounded message pump and screenshots of windows.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace lumivo::test {

// Bound of every wait on a window event: generous for Wine on a loaded machine.
inline constexpr DWORD kWindowWaitMs = 20000;

// Dispatches the thread's messages until done() holds or timeoutMs pass; whether done() held.
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs = kWindowWaitMs);
// Dispatches what is queued now (and what that brings) for about ms milliseconds.
void PumpFor(DWORD ms);

// A settings folder of its own for a test (under the temporary folder, named after the test
// and the process), without the settings file fileName left from an earlier run.
std::string FreshDirectory(const std::string& name, const std::string& fileName);

// The window's rectangle as the screen shows it, read from the screen's device context:
// packed bottom-up blue-green-red rows. Empty when it cannot be read.
struct ScreenPicture {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;
};
ScreenPicture CaptureWindow(HWND window);
// Writes a capture as name.png into the screenshot folder of the build; false on failure.
bool SaveScreenshot(const ScreenPicture& picture, const std::string& name);

// Counts how many pixels of the picture are near the colour (each channel within 40).
size_t CountPixelsNear(const ScreenPicture& picture, uint8_t red, uint8_t green, uint8_t blue);
// How many distinct colours the picture holds, up to limit: a blank window has one or two.
size_t CountColours(const ScreenPicture& picture, size_t limit = 64);

}  // namespace lumivo::test
