#include "platform/wayland/shm_buffer.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <limits>

namespace lumivo {
namespace {

// The largest buffer accepted from a compositor's description: an 8192 x 8192 picture of four
// bytes a pixel, the largest screen the server serves from a picture file too.
constexpr size_t kMaxBytes = size_t{8192} * 8192 * 4;

}  // namespace

std::unique_ptr<CShmBuffer> CShmBuffer::Make(wl_shm* shm, uint32_t format, int width, int height,
                                             int stride) {
    if (shm == nullptr || width <= 0 || height <= 0 || stride < int64_t{width} * 4) return nullptr;
    const size_t bytes = static_cast<size_t>(stride) * static_cast<size_t>(height);
    if (bytes > kMaxBytes || bytes > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
        return nullptr;
    }
    const int fd = ::memfd_create("lumivo-screen", MFD_CLOEXEC);
    if (fd < 0) return nullptr;
    std::unique_ptr<CShmBuffer> made(new CShmBuffer());
    void* mapped = MAP_FAILED;
    if (::ftruncate(fd, static_cast<off_t>(bytes)) == 0) {
        mapped = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    }
    if (mapped == MAP_FAILED) {
        ::close(fd);
        return nullptr;
    }
    made->m_pPixels = static_cast<uint8_t*>(mapped);
    made->m_nBytes = bytes;
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<int32_t>(bytes));
    made->m_pBuffer = wl_shm_pool_create_buffer(pool, 0, width, height, stride, format);
    wl_shm_pool_destroy(pool);  // the buffer keeps the memory
    ::close(fd);
    made->m_nFormat = format;
    made->m_nWidth = width;
    made->m_nHeight = height;
    made->m_nStride = stride;
    return made;
}

CShmBuffer::~CShmBuffer() {
    if (m_pBuffer != nullptr) wl_buffer_destroy(m_pBuffer);
    if (m_pPixels != nullptr) ::munmap(m_pPixels, m_nBytes);
}

}  // namespace lumivo
