// A back buffer held in ordinary memory, for programs and tests without a window: Present
// hands the picture to a callback (a snapshot writer, a test's counter).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/back_buffer.h"

namespace lumivo {

class CMemoryBackBuffer final : public IBackBuffer {
  public:
    // Called by Present with the buffer; may be empty.
    using PresentCallback = std::function<void(const CMemoryBackBuffer&)>;

    explicit CMemoryBackBuffer(PresentCallback onPresent = {})
        : m_onPresent(std::move(onPresent)) {}

    // Sizes up to kMaxSide on each side; a new picture is all black.
    bool Create(int32_t width, int32_t height) override;
    void Free() override;
    [[nodiscard]] uint8_t* Pixels() override {
        return m_vPixels.empty() ? nullptr : m_vPixels.data();
    }
    [[nodiscard]] int32_t Width() const override { return m_nWidth; }
    [[nodiscard]] int32_t Height() const override { return m_nHeight; }
    void Present() override;

    [[nodiscard]] const std::vector<uint8_t>& Bytes() const { return m_vPixels; }
    [[nodiscard]] int PresentCount() const { return m_nPresents; }
    // The blue, green, red bytes of column x, memory row y (row 0 at the bottom).
    [[nodiscard]] const uint8_t* PixelAt(int32_t x, int32_t y) const {
        return m_vPixels.data() + (static_cast<size_t>(y) * m_nWidth + x) * 3;
    }
    // When false, Create fails as a platform out of memory would.
    bool allowCreate = true;

    static constexpr int32_t kMaxSide = 4096;

  private:
    PresentCallback m_onPresent;
    std::vector<uint8_t> m_vPixels;
    int32_t m_nWidth = 0;
    int32_t m_nHeight = 0;
    int m_nPresents = 0;
};

}  // namespace lumivo
