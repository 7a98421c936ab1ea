#include "client/linux/qt_shown_picture.h"

#include "client/memory_back_buffer.h"
#include "client/upright_rgb.h"

namespace lumivo {

void CQtShownPicture::Show(const CMemoryBackBuffer& buffer) {
    if (buffer.Bytes().empty()) return;
    if (m_image.width() != buffer.Width() || m_image.height() != buffer.Height()) {
        // 32-bit pixels as the window's backing store holds them: painting copies them as they are.
        m_image = QImage(buffer.Width(), buffer.Height(), QImage::Format_RGB32);
    }
    CopyUprightXrgb(buffer.Bytes().data(), buffer.Width(), buffer.Height(), m_image.bits(),
                    static_cast<size_t>(m_image.bytesPerLine()));
    if (m_onRepaint) m_onRepaint();
}

}  // namespace lumivo
