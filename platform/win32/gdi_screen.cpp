#include "platform/win32/gdi_screen.h"

#include <algorithm>
#include <cstring>

namespace lumivo {

namespace {

constexpr int64_t kMaxPixels = int64_t{1} << 28;

// The desktop's drawing context for one call.
class DesktopDc {
  public:
    DesktopDc() : m_hWnd(GetDesktopWindow()), m_hDc(m_hWnd ? GetDC(m_hWnd) : nullptr) {}
    ~DesktopDc() {
        if (m_hDc) ReleaseDC(m_hWnd, m_hDc);
    }
    DesktopDc(const DesktopDc&) = delete;
    DesktopDc& operator=(const DesktopDc&) = delete;
    [[nodiscard]] HDC Get() const { return m_hDc; }

  private:
    HWND m_hWnd;
    HDC m_hDc;
};

}  // namespace

GdiScreen::~GdiScreen() {
    FreeSurface();
}

bool GdiScreen::GetScreenSize(int& width, int& height) {
    const DesktopDc screen;
    if (screen.Get() == nullptr) return false;
    width = GetDeviceCaps(screen.Get(), HORZRES);
    height = GetDeviceCaps(screen.Get(), VERTRES);
    return width > 0 && height > 0;
}

void GdiScreen::FreeSurface() {
    if (m_hMemoryDc) {
        if (m_hOldBitmap) SelectObject(m_hMemoryDc, m_hOldBitmap);
        DeleteDC(m_hMemoryDc);
    }
    if (m_hBitmap) DeleteObject(m_hBitmap);
    m_hMemoryDc = nullptr;
    m_hBitmap = nullptr;
    m_hOldBitmap = nullptr;
    m_pBits = nullptr;
    m_nWidth = m_nHeight = 0;
}

bool GdiScreen::EnsureSurface(HDC screen, int width, int height) {
    if (m_hMemoryDc && width == m_nWidth && height == m_nHeight) return true;
    FreeSurface();
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;  // positive: bottom-up, row 0 is the bottom row
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    m_hBitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    m_hMemoryDc = CreateCompatibleDC(screen);
    if (m_hBitmap == nullptr || bits == nullptr || m_hMemoryDc == nullptr) {
        FreeSurface();
        return false;
    }
    m_hOldBitmap = SelectObject(m_hMemoryDc, m_hBitmap);
    m_pBits = static_cast<uint8_t*>(bits);
    m_nWidth = width;
    m_nHeight = height;
    return true;
}

bool GdiScreen::CopyRect(int x, int y, int width, int height, uint8_t* dst) {
    return CopyRectTo(x, y, PixelView{dst, width, height, static_cast<size_t>(width) * 3});
}

bool GdiScreen::CopyRectTo(int x, int y, const PixelView& dst) {
    const int width = dst.width;
    const int height = dst.height;
    if (width <= 0 || height <= 0) return width == 0 || height == 0;
    if (int64_t{width} * height > kMaxPixels) return false;
    const DesktopDc screen;
    if (screen.Get() == nullptr || !EnsureSurface(screen.Get(), width, height)) return false;
    const int screenWidth = GetDeviceCaps(screen.Get(), HORZRES);
    const int screenHeight = GetDeviceCaps(screen.Get(), VERTRES);

    // Only the part on the screen is copied; the rest of the surface stays black.
    const int64_t left = std::max<int64_t>(x, 0);
    const int64_t top = std::max<int64_t>(y, 0);
    const int64_t right = std::min<int64_t>(int64_t{x} + width, screenWidth);
    const int64_t bottom = std::min<int64_t>(int64_t{y} + height, screenHeight);
    const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
    if (left > x || top > y || right < int64_t{x} + width || bottom < int64_t{y} + height) {
        std::memset(m_pBits, 0, stride * static_cast<size_t>(height));
    }
    if (left < right && top < bottom) {
        if (!BitBlt(m_hMemoryDc, static_cast<int>(left - x), static_cast<int>(top - y),
                    static_cast<int>(right - left), static_cast<int>(bottom - top), screen.Get(),
                    static_cast<int>(left), static_cast<int>(top), SRCCOPY)) {
            return false;
        }
    }
    GdiFlush();  // the section's bits are read directly below
    // The section's rows are padded to whole words; the caller's lie where it says.
    CopyPixels(ConstPixelView{m_pBits, width, height, stride}, dst);
    return true;
}

}  // namespace lumivo
