// A picture in memory shared with the compositor: an anonymous file mapped here and handed to
// the compositor as a wl_buffer that it writes a screen copy into.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

struct wl_shm;
struct wl_buffer;

namespace lumivo {

class CShmBuffer {
  public:
    // A buffer of height rows, stride bytes apart, in the wl_shm pixel format; null when the
    // memory or the compositor's buffer cannot be had.
    static std::unique_ptr<CShmBuffer> Make(wl_shm* shm, uint32_t format, int width, int height,
                                            int stride);
    ~CShmBuffer();
    CShmBuffer(const CShmBuffer&) = delete;
    CShmBuffer& operator=(const CShmBuffer&) = delete;

    [[nodiscard]] wl_buffer* Buffer() const { return m_pBuffer; }
    [[nodiscard]] const uint8_t* Pixels() const { return m_pPixels; }
    [[nodiscard]] uint32_t Format() const { return m_nFormat; }
    [[nodiscard]] int Width() const { return m_nWidth; }
    [[nodiscard]] int Height() const { return m_nHeight; }
    [[nodiscard]] int Stride() const { return m_nStride; }
    // True when the buffer was made for exactly these parameters.
    [[nodiscard]] bool Fits(uint32_t format, int width, int height, int stride) const {
        return format == m_nFormat && width == m_nWidth && height == m_nHeight &&
               stride == m_nStride;
    }

  private:
    CShmBuffer() = default;

    wl_buffer* m_pBuffer = nullptr;
    uint8_t* m_pPixels = nullptr;
    size_t m_nBytes = 0;
    uint32_t m_nFormat = 0;
    int m_nWidth = 0;
    int m_nHeight = 0;
    int m_nStride = 0;
};

}  // namespace lumivo
