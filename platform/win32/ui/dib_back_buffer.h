// The remote view's back buffer as a DIB section: 24-bit, bottom-up pixel memory selected into
// a memory device context compatible with the view window, copied to the window with BitBlt.
//
// A DIB's rows are padded to whole 4-byte words, while the back buffer's rows are packed; the
// two agree for the device's view widths (240 and 320 pixels). For a width whose rows would be
// padded, the pixels live in packed memory of their own and are copied into the DIB's rows when
// presented.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "platform/back_buffer.h"

namespace lumivo {

class CDibBackBuffer final : public IBackBuffer {
  public:
    CDibBackBuffer() = default;
    ~CDibBackBuffer() override { Free(); }
    CDibBackBuffer(const CDibBackBuffer&) = delete;
    CDibBackBuffer& operator=(const CDibBackBuffer&) = delete;

    // The window the pictures are made compatible with and presented to (null: none, and
    // Create fails).
    void SetWindow(HWND window) { m_hWindow = window; }
    [[nodiscard]] HWND Window() const { return m_hWindow; }

    bool Create(int32_t width, int32_t height) override;
    void Free() override;
    [[nodiscard]] uint8_t* Pixels() override;
    [[nodiscard]] int32_t Width() const override { return m_nWidth; }
    [[nodiscard]] int32_t Height() const override { return m_nHeight; }
    void Present() override;
    // Copies the picture into a device context at its top-left corner (the paint handler's).
    void PresentTo(HDC target);

    [[nodiscard]] HDC MemoryDc() const { return m_hMemoryDc; }

  private:
    void CopyPackedRows();

    HWND m_hWindow = nullptr;
    HBITMAP m_hBitmap = nullptr;
    HDC m_hMemoryDc = nullptr;
    HGDIOBJ m_hOldBitmap = nullptr;
    uint8_t* m_pBits = nullptr;
    std::vector<uint8_t> m_packed;  // only for widths whose DIB rows are padded
    int32_t m_nWidth = 0;
    int32_t m_nHeight = 0;
};

}  // namespace lumivo
