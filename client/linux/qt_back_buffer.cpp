#include "client/linux/qt_back_buffer.h"

namespace lumivo {

bool CQtBackBuffer::Create(int32_t width, int32_t height) {
    Free();
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return false;
    m_vPixels.assign(static_cast<size_t>(width) * height * 3, 0);
    m_nWidth = width;
    m_nHeight = height;
    return true;
}

void CQtBackBuffer::Free() {
    m_vPixels.clear();
    m_vPixels.shrink_to_fit();
    m_nWidth = 0;
    m_nHeight = 0;
    m_shown = QImage();
}

void CQtBackBuffer::Present() {
    if (m_vPixels.empty()) return;
    if (m_shown.width() != m_nWidth || m_shown.height() != m_nHeight) {
        m_shown = QImage(m_nWidth, m_nHeight, QImage::Format_RGB888);
    }
    const size_t rowBytes = static_cast<size_t>(m_nWidth) * 3;
    for (int32_t y = 0; y < m_nHeight; ++y) {
        // Memory row 0 is the bottom line.
        const uint8_t* src = m_vPixels.data() + static_cast<size_t>(m_nHeight - 1 - y) * rowBytes;
        uint8_t* dst = m_shown.scanLine(y);
        for (size_t i = 0; i < rowBytes; i += 3) {
            dst[i] = src[i + 2];
            dst[i + 1] = src[i + 1];
            dst[i + 2] = src[i];
        }
    }
    if (m_onPresent) m_onPresent();
}

}  // namespace lumivo
