#include "ui_test_support.h"

#include <cstdlib>
#include <cstring>
#include <set>

#include "client/snapshot_png.h"

namespace lumivo::test {

bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start > timeoutMs) return false;
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
            if (done()) return true;
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return true;
}

void PumpFor(DWORD ms) {
    const DWORD start = GetTickCount();
    (void)PumpUntil([&] { return GetTickCount() - start >= ms; }, ms + 1000);
}

std::string FreshDirectory(const std::string& name, const std::string& fileName) {
    char temp[MAX_PATH] = {};
    GetTempPathA(sizeof temp, temp);
    const std::string dir =
        std::string(temp) + "lumivo-" + name + "-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(dir.c_str(), nullptr);
    DeleteFileA((dir + "\\" + fileName).c_str());
    return dir;
}

ScreenPicture CaptureWindow(HWND window) {
    ScreenPicture picture;
    RECT rect;
    if (!GetWindowRect(window, &rect)) return picture;
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    if (width <= 0 || height <= 0) return picture;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    const HDC screen = GetDC(nullptr);
    void* bits = nullptr;
    const HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    const HDC memory = CreateCompatibleDC(screen);
    if (bitmap != nullptr && memory != nullptr) {
        const HGDIOBJ old = SelectObject(memory, bitmap);
        BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
        GdiFlush();
        const size_t row = static_cast<size_t>(width) * 3;
        const size_t stride = (row + 3) & ~size_t{3};
        picture.width = width;
        picture.height = height;
        picture.pixels.resize(row * static_cast<size_t>(height));
        for (int y = 0; y < height; ++y) {
            std::memcpy(picture.pixels.data() + row * y, static_cast<uint8_t*>(bits) + stride * y,
                        row);
        }
        SelectObject(memory, old);
    }
    if (memory != nullptr) DeleteDC(memory);
    if (bitmap != nullptr) DeleteObject(bitmap);
    ReleaseDC(nullptr, screen);
    return picture;
}

bool SaveScreenshot(const ScreenPicture& picture, const std::string& name) {
    if (picture.pixels.empty()) return false;
    CreateDirectoryA(LUMIVO_SCREENSHOT_DIR, nullptr);
    const std::string path = std::string(LUMIVO_SCREENSHOT_DIR) + "/" + name + ".png";
    DeleteFileA(path.c_str());
    return WriteSnapshotPng(picture.pixels.data(), picture.width, picture.height, path);
}

size_t CountPixelsNear(const ScreenPicture& picture, uint8_t red, uint8_t green, uint8_t blue) {
    size_t count = 0;
    for (size_t i = 0; i + 2 < picture.pixels.size(); i += 3) {
        const int b = picture.pixels[i];
        const int g = picture.pixels[i + 1];
        const int r = picture.pixels[i + 2];
        if (std::abs(r - red) <= 40 && std::abs(g - green) <= 40 && std::abs(b - blue) <= 40) {
            ++count;
        }
    }
    return count;
}

size_t CountColours(const ScreenPicture& picture, size_t limit) {
    std::set<uint32_t> colours;
    for (size_t i = 0; i + 2 < picture.pixels.size() && colours.size() < limit; i += 3) {
        colours.insert(picture.pixels[i] | picture.pixels[i + 1] << 8 |
                       static_cast<uint32_t>(picture.pixels[i + 2]) << 16);
    }
    return colours.size();
}

}  // namespace lumivo::test
