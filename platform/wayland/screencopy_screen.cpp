#include "platform/wayland/screencopy_screen.h"

#include <wayland-client.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "common/diagnostics.h"
#include "platform/wayland/shm_buffer.h"
#include "platform/x11/pixel_convert.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"

namespace lumivo {
namespace {

// The shared-memory formats read here: four bytes a pixel, little-endian words.
bool LayoutOf(uint32_t format, PixelLayout& layout) {
    layout.bitsPerPixel = 32;
    layout.msbFirst = false;
    switch (format) {
        case WL_SHM_FORMAT_ARGB8888:
        case WL_SHM_FORMAT_XRGB8888:
            layout.redMask = 0xff0000;
            layout.greenMask = 0x00ff00;
            layout.blueMask = 0x0000ff;
            return true;
        case WL_SHM_FORMAT_ABGR8888:
        case WL_SHM_FORMAT_XBGR8888:
            layout.redMask = 0x0000ff;
            layout.greenMask = 0x00ff00;
            layout.blueMask = 0xff0000;
            return true;
        default:
            return false;
    }
}

}  // namespace

struct ScreencopyListeners {
    static CScreencopyScreen& Of(void* data) { return *static_cast<CScreencopyScreen*>(data); }
    static void Buffer(void* data, zwlr_screencopy_frame_v1*, uint32_t format, uint32_t width,
                       uint32_t height, uint32_t stride) {
        Of(data).OnBuffer(format, static_cast<int>(std::min<uint32_t>(width, INT32_MAX)),
                          static_cast<int>(std::min<uint32_t>(height, INT32_MAX)),
                          static_cast<int>(std::min<uint32_t>(stride, INT32_MAX)));
    }
    static void Flags(void* data, zwlr_screencopy_frame_v1*, uint32_t flags) {
        Of(data).OnFlags(flags);
    }
    static void Ready(void* data, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {
        Of(data).OnReady();
    }
    static void Failed(void* data, zwlr_screencopy_frame_v1*) {
        Of(data).OnFailed("the compositor refused the copy");
    }
    static void Damage(void* data, zwlr_screencopy_frame_v1*, uint32_t x, uint32_t y,
                       uint32_t width, uint32_t height) {
        const auto clamp = [](uint32_t v) {
            return static_cast<int>(std::min<uint32_t>(v, 1u << 30));
        };
        Of(data).OnDamage(clamp(x), clamp(y), clamp(width), clamp(height));
    }
    static void LinuxDmabuf(void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {}
    static void BufferDone(void* data, zwlr_screencopy_frame_v1*) { Of(data).OnBufferDone(); }

    static constexpr zwlr_screencopy_frame_v1_listener kFrameListener = {
        Buffer, Flags, Ready, Failed, Damage, LinuxDmabuf, BufferDone};
};

CScreencopyScreen::CScreencopyScreen(CWaylandConnection& connection) : m_rConnection(connection) {
    const WaylandOffer offer = connection.Offer();
    if (!offer.connected) {
        m_sProblem = "cannot connect to the Wayland compositor " + connection.Name();
        return;
    }
    if (!offer.screencopy || !offer.output || connection.Shm() == nullptr) {
        m_sProblem = "the Wayland compositor " + connection.Name() +
                     (offer.output ? " offers no screen copy (wlr-screencopy, version 2 or later)"
                                   : " has no output");
        return;
    }
    connection.SetAfterDispatch([this] {
        if (!m_bWakeDue || m_bQuiet) return;
        m_bWakeDue = false;
        if (m_fnWake) m_fnWake();
    });
    // The first copy is taken at once, whatever changed.
    Request(false);
    const bool copied = connection.DispatchUntil([this] { return m_pFrame == nullptr; },
                                                 CWaylandConnection::kAnswerBound);
    if (!copied || m_pCurrent == nullptr) {
        m_sProblem = "the Wayland compositor " + connection.Name() + " sent no copy of its output";
    }
    m_bWakeDue = false;
}

CScreencopyScreen::~CScreencopyScreen() {
    if (m_pFrame != nullptr) zwlr_screencopy_frame_v1_destroy(m_pFrame);
    m_rConnection.SetAfterDispatch({});
}

void CScreencopyScreen::Request(bool withDamage) {
    if (m_pFrame != nullptr || !m_rConnection.IsOpen()) return;
    zwlr_screencopy_manager_v1* manager = m_rConnection.Screencopy();
    wl_output* output = m_rConnection.Output();
    if (manager == nullptr || output == nullptr) return;
    // The pointer is left out, as the X11 screen leaves it out.
    m_pFrame = zwlr_screencopy_manager_v1_capture_output(manager, 0, output);
    zwlr_screencopy_frame_v1_add_listener(m_pFrame, &ScreencopyListeners::kFrameListener, this);
    m_bFrameWithDamage = withDamage;
    m_bOffered = false;
    m_nFrameFlags = 0;
    m_vFrameDamage.clear();
    (void)m_rConnection.Flush();
}

void CScreencopyScreen::OnBuffer(uint32_t format, int width, int height, int stride) {
    m_bOffered = true;
    m_nOfferedFormat = format;
    m_nOfferedWidth = width;
    m_nOfferedHeight = height;
    m_nOfferedStride = stride;
    // Before version 3 the description is the only one and no "done" follows.
    if (m_rConnection.ScreencopyVersion() < 3) OnBufferDone();
}

void CScreencopyScreen::OnBufferDone() {
    if (m_pFrame == nullptr) return;
    PixelLayout layout;
    if (!m_bOffered || !LayoutOf(m_nOfferedFormat, layout)) {
        OnFailed("the compositor offers no shared-memory buffer of a known pixel format");
        return;
    }
    if (m_pSpare == nullptr ||
        !m_pSpare->Fits(m_nOfferedFormat, m_nOfferedWidth, m_nOfferedHeight, m_nOfferedStride)) {
        m_pSpare.reset();
        m_pSpare = CShmBuffer::Make(m_rConnection.Shm(), m_nOfferedFormat, m_nOfferedWidth,
                                    m_nOfferedHeight, m_nOfferedStride);
    }
    if (m_pSpare == nullptr) {
        OnFailed("no shared memory for a copy of the output");
        return;
    }
    if (m_bFrameWithDamage) {
        zwlr_screencopy_frame_v1_copy_with_damage(m_pFrame, m_pSpare->Buffer());
    } else {
        zwlr_screencopy_frame_v1_copy(m_pFrame, m_pSpare->Buffer());
    }
    (void)m_rConnection.Flush();
}

void CScreencopyScreen::OnDamage(int x, int y, int width, int height) {
    if (m_vFrameDamage.size() <= kMaxRects) m_vFrameDamage.push_back({x, y, width, height});
}

void CScreencopyScreen::OnReady() {
    const bool sameSize = m_pCurrent != nullptr && m_pSpare != nullptr &&
                          m_pCurrent->Width() == m_pSpare->Width() &&
                          m_pCurrent->Height() == m_pSpare->Height();
    std::swap(m_pCurrent, m_pSpare);
    m_bCurrentInverted = (m_nFrameFlags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT) != 0;
    // A copy without damage says nothing about what changed; nor does one of a new size.
    if (!m_bFrameWithDamage || !sameSize || m_vFrameDamage.size() > kMaxRects ||
        m_vPending.size() + m_vFrameDamage.size() > kMaxRects) {
        m_bUnknown = true;
        m_vPending.clear();
    } else if (!m_bUnknown) {
        m_vPending.insert(m_vPending.end(), m_vFrameDamage.begin(), m_vFrameDamage.end());
    }
    ++m_nFinished;
    if (m_nFailedInRow > 0) {
        ReportDiagnostic("capture", "screen copies work again after %d failed", m_nFailedInRow);
    }
    m_nFailedInRow = 0;
    EndFrame();
}

void CScreencopyScreen::OnFailed(const char* why) {
    ++m_nFailed;
    ++m_nFailedInRow;
    ReportDiagnostic("capture", "a copy of the Wayland output failed: %s", why);
    // What the failed copy would have reported is lost: the next report is a whole frame.
    m_bUnknown = true;
    m_vPending.clear();
    EndFrame();
}

void CScreencopyScreen::EndFrame() {
    if (m_pFrame != nullptr) zwlr_screencopy_frame_v1_destroy(m_pFrame);
    m_pFrame = nullptr;
    m_bAnswered = true;
    m_bWakeDue = true;
}

void CScreencopyScreen::ProcessQuietly() {
    m_bQuiet = true;
    (void)m_rConnection.ProcessEvents();
    m_bQuiet = false;
    m_bWakeDue = false;
}

bool CScreencopyScreen::GetScreenSize(int& width, int& height) {
    if (!m_sProblem.empty()) return false;
    return m_rConnection.GetOutputSize(width, height);
}

bool CScreencopyScreen::CopyRect(int x, int y, int width, int height, uint8_t* dst) {
    return CopyRectTo(x, y, PackedView<uint8_t>(dst, width, height));
}

bool CScreencopyScreen::CopyRectTo(int x, int y, const PixelView& dst) {
    if (dst.pixels == nullptr || dst.width < 0 || dst.height < 0) return false;
    if (m_pCurrent == nullptr || !m_rConnection.IsOpen()) return false;
    PixelLayout layout;
    if (!LayoutOf(m_pCurrent->Format(), layout)) return false;
    const int w = dst.width;
    const int h = dst.height;
    // The part of the rectangle inside the copy; the rest is black.
    const int x0 = std::max(x, 0);
    const int y0 = std::max(y, 0);
    const int x1 = static_cast<int>(std::min<int64_t>(int64_t{x} + w, m_pCurrent->Width()));
    const int y1 = static_cast<int>(std::min<int64_t>(int64_t{y} + h, m_pCurrent->Height()));
    if (x0 >= x1 || y0 >= y1 || x0 != x || y0 != y || x1 != x + w || y1 != y + h) {
        for (int row = 0; row < h; ++row) {
            std::memset(dst.pixels + static_cast<size_t>(row) * dst.stride, 0, dst.RowBytes());
        }
    }
    if (x0 >= x1 || y0 >= y1) return true;
    const size_t stride = static_cast<size_t>(m_pCurrent->Stride());
    // dst row 0 is the rectangle's bottom row: the inside part's bottom row lands on dst row
    // (y + h) - y1.
    uint8_t* out = dst.pixels + static_cast<size_t>((y + h) - y1) * dst.stride +
                   static_cast<size_t>(x0 - x) * 3;
    if (!m_bCurrentInverted) {
        const uint8_t* src =
            m_pCurrent->Pixels() + static_cast<size_t>(y0) * stride + static_cast<size_t>(x0) * 4;
        return ConvertToBottomUpBgr(layout, src, stride, x1 - x0, y1 - y0, out, dst.stride);
    }
    // Rows stored bottom-up: screen row r is buffer row (height - 1 - r), so the rows run in
    // the order the destination wants them, one at a time.
    const int bufferHeight = m_pCurrent->Height();
    for (int r = y1 - 1; r >= y0; --r) {
        const uint8_t* src = m_pCurrent->Pixels() +
                             static_cast<size_t>(bufferHeight - 1 - r) * stride +
                             static_cast<size_t>(x0) * 4;
        if (!ConvertToBottomUpBgr(layout, src, stride, x1 - x0, 1, out, dst.stride)) return false;
        out += dst.stride;
    }
    return true;
}

void CScreencopyScreen::TakeChanges(ScreenChanges& changes) {
    ProcessQuietly();
    changes.rects.clear();
    // An output whose mode changed is copied at its new size by a later request.
    int width = 0;
    int height = 0;
    const bool sizeKept = m_pCurrent != nullptr && GetScreenSize(width, height) &&
                          width == m_pCurrent->Width() && height == m_pCurrent->Height();
    changes.known = !m_bUnknown && sizeKept;
    if (changes.known) changes.rects.swap(m_vPending);
    m_vPending.clear();
    m_bUnknown = false;
    m_bAnswered = false;
    Request(true);
}

uint32_t CScreencopyScreen::MsUntilChangeReport() {
    ProcessQuietly();
    if (m_bAnswered || m_bUnknown || !m_rConnection.IsOpen()) return 0;
    Request(true);
    return m_pFrame != nullptr ? kWaitsForWake : 0;
}

}  // namespace lumivo
