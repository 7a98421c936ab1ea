#include "client/memory_back_buffer.h"

namespace lumivo {

bool CMemoryBackBuffer::Create(int32_t width, int32_t height) {
    Free();
    if (!allowCreate || width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) {
        return false;
    }
    m_vPixels.assign(static_cast<size_t>(width) * height * 3, 0);
    m_nWidth = width;
    m_nHeight = height;
    return true;
}

void CMemoryBackBuffer::Free() {
    m_vPixels.clear();
    m_vPixels.shrink_to_fit();
    m_nWidth = 0;
    m_nHeight = 0;
}

void CMemoryBackBuffer::Present() {
    if (m_vPixels.empty()) return;
    ++m_nPresents;
    if (m_onPresent) m_onPresent(*this);
}

}  // namespace lumivo
