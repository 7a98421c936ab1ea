#include "platform/win32/ui/dib_back_buffer.h"

#include <cstring>

namespace lumivo {
namespace {

// Bytes of a 24-bit DIB row: whole 4-byte words.
size_t DibStride(int32_t width) {
    return (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
}

// The largest picture made: far above any view, far below what the sizes' products overflow.
constexpr int64_t kMaxPixels = int64_t{1} << 26;

}  // namespace

bool CDibBackBuffer::Create(int32_t width, int32_t height) {
    Free();
    if (m_hWindow == nullptr || width < 1 || height < 1 || int64_t{width} * height > kMaxPixels) {
        return false;
    }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);  // 40 bytes
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;  // positive: bottom-up
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    const HDC windowDc = GetDC(m_hWindow);
    void* bits = nullptr;
    m_hBitmap = CreateDIBSection(windowDc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (m_hBitmap != nullptr) m_hMemoryDc = CreateCompatibleDC(windowDc);
    ReleaseDC(m_hWindow, windowDc);
    if (m_hBitmap == nullptr || m_hMemoryDc == nullptr || bits == nullptr) {
        Free();
        return false;
    }
    m_hOldBitmap = SelectObject(m_hMemoryDc, m_hBitmap);
    m_pBits = static_cast<uint8_t*>(bits);
    m_nWidth = width;
    m_nHeight = height;
    if (DibStride(width) != static_cast<size_t>(width) * 3) {
        m_packed.assign(static_cast<size_t>(width) * 3 * static_cast<size_t>(height), 0);
    }
    return true;
}

void CDibBackBuffer::Free() {
    if (m_hMemoryDc != nullptr) {
        if (m_hOldBitmap != nullptr) SelectObject(m_hMemoryDc, m_hOldBitmap);
        DeleteDC(m_hMemoryDc);
    }
    if (m_hBitmap != nullptr) DeleteObject(m_hBitmap);
    m_hMemoryDc = nullptr;
    m_hOldBitmap = nullptr;
    m_hBitmap = nullptr;
    m_pBits = nullptr;
    m_packed.clear();
    m_packed.shrink_to_fit();
    m_nWidth = 0;
    m_nHeight = 0;
}

uint8_t* CDibBackBuffer::Pixels() {
    if (m_pBits == nullptr) return nullptr;
    return m_packed.empty() ? m_pBits : m_packed.data();
}

void CDibBackBuffer::CopyPackedRows() {
    if (m_packed.empty()) return;
    const size_t row = static_cast<size_t>(m_nWidth) * 3;
    const size_t stride = DibStride(m_nWidth);
    for (int32_t y = 0; y < m_nHeight; ++y) {
        std::memcpy(m_pBits + stride * static_cast<size_t>(y),
                    m_packed.data() + row * static_cast<size_t>(y), row);
    }
}

void CDibBackBuffer::PresentTo(HDC target) {
    if (m_pBits == nullptr || target == nullptr) return;
    CopyPackedRows();
    GdiFlush();  // the DIB's memory was written directly
    BitBlt(target, 0, 0, m_nWidth, m_nHeight, m_hMemoryDc, 0, 0, SRCCOPY);
}

void CDibBackBuffer::Present() {
    if (m_pBits == nullptr || m_hWindow == nullptr) return;
    const HDC windowDc = GetDC(m_hWindow);
    PresentTo(windowDc);
    ReleaseDC(m_hWindow, windowDc);
}

}  // namespace lumivo
