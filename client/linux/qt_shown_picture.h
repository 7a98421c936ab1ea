// What the view window shows: the back buffer as an upright picture, remade on every repaint
// (the back buffer's Present), which then schedules the window's painting. The picture is kept
// in the window's pixel format, so that the one conversion is the copy from the back buffer.
#pragma once

#include <QImage>
#include <functional>

namespace lumivo {

class CMemoryBackBuffer;

class CQtShownPicture {
  public:
    // Copies the back buffer into the picture, then calls the repaint callback.
    void Show(const CMemoryBackBuffer& buffer);
    // The picture as last shown; a null image before the first.
    [[nodiscard]] const QImage& Image() const { return m_image; }
    void SetRepaintCallback(std::function<void()> callback) { m_onRepaint = std::move(callback); }

  private:
    QImage m_image;
    std::function<void()> m_onRepaint;
};

}  // namespace lumivo
