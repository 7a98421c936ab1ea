// The back buffer of the Qt client: pixel memory in the shared layout (bottom-up blue, green,
// red) and the upright picture that was last presented, which the view window paints.
#pragma once

#include <QImage>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/back_buffer.h"

namespace lumivo {

class CQtBackBuffer final : public IBackBuffer {
  public:
    static constexpr int32_t kMaxSide = 4096;

    // Sizes up to kMaxSide on each side; a new picture is all black.
    bool Create(int32_t width, int32_t height) override;
    // Releases the memory and the presented picture.
    void Free() override;
    [[nodiscard]] uint8_t* Pixels() override {
        return m_vPixels.empty() ? nullptr : m_vPixels.data();
    }
    [[nodiscard]] int32_t Width() const override { return m_nWidth; }
    [[nodiscard]] int32_t Height() const override { return m_nHeight; }
    // Turns the memory into the upright picture, then calls the present callback (the window
    // schedules its painting there).
    void Present() override;

    // The picture as last presented; null image before the first Present after a Create.
    [[nodiscard]] const QImage& Shown() const { return m_shown; }
    void SetPresentCallback(std::function<void()> callback) { m_onPresent = std::move(callback); }

  private:
    std::vector<uint8_t> m_vPixels;
    int32_t m_nWidth = 0;
    int32_t m_nHeight = 0;
    QImage m_shown;
    std::function<void()> m_onPresent;
};

}  // namespace lumivo
