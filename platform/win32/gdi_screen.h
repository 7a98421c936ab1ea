// The desktop as the server's screen, read with GDI: BitBlt from the desktop's drawing context
// into a 24-bit DIB section, whose rows are handed on at their packed length. GDI cannot tell
// what changed, so every copy reads the whole rectangle.
#pragma once

#include <windows.h>

#include <cstdint>

#include "platform/screen_source.h"

namespace lumivo {

class GdiScreen final : public IScreenSource {
  public:
    GdiScreen() = default;
    ~GdiScreen() override;
    GdiScreen(const GdiScreen&) = delete;
    GdiScreen& operator=(const GdiScreen&) = delete;

    // The desktop's size from GetDeviceCaps (HORZRES, VERTRES).
    bool GetScreenSize(int& width, int& height) override;
    // Keeps one DIB section of the last size asked for, so that a capture every frame allocates
    // nothing. Rectangles of more than 2^28 pixels are refused.
    bool CopyRect(int x, int y, int width, int height, uint8_t* dst) override;
    bool CopyRectTo(int x, int y, const PixelView& dst) override;

  private:
    bool EnsureSurface(HDC screen, int width, int height);
    void FreeSurface();

    HDC m_hMemoryDc = nullptr;
    HBITMAP m_hBitmap = nullptr;
    HGDIOBJ m_hOldBitmap = nullptr;
    uint8_t* m_pBits = nullptr;
    int m_nWidth = 0;
    int m_nHeight = 0;
};

}  // namespace lumivo
