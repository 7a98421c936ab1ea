#include "platform/x11/x11_screen.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/x11/pixel_convert.h"

namespace lumivo {
namespace {

constexpr int kOutBytes = 3;

// Bits per pixel of the display's images at a depth; 0 when the depth has no image format.
int BitsPerPixelOf(Display* display, int depth) {
    int count = 0;
    XPixmapFormatValues* formats = XListPixmapFormats(display, &count);
    int bits = 0;
    for (int i = 0; i < count; ++i) {
        if (formats[i].depth == depth) bits = formats[i].bits_per_pixel;
    }
    if (formats != nullptr) XFree(formats);
    return bits;
}

}  // namespace

struct CX11Screen::State {
    // A picture in memory shared with the X server.
    struct SharedImage {
        XImage* image = nullptr;
        XShmSegmentInfo segment{};
        bool attached = false;
    };

    explicit State(CX11Display& display) : m_rDisplay(display) {}
    ~State() { FreeShared(); }
    void Setup(bool useShm);
    bool GetScreenSize(int& width, int& height);
    bool CopyRect(int x, int y, const PixelView& dst);
    bool MakeShared(int width, int height);
    void FreeShared();
    // Makes the shared image hold at least width x height pixels: kept when it does, otherwise
    // remade at the larger of its size and this in each direction.
    bool EnsureShared(int width, int height);
    // Reads a rectangle wholly on the screen through the shared image into dst.
    bool ReadShared(int x, int y, const PixelView& dst);
    // Reads a rectangle wholly on the screen with XGetImage into dst (bottom-up, dstStride).
    bool ReadPlain(int x, int y, int width, int height, uint8_t* dst, size_t dstStride);
    bool Convert(const XImage* image, int width, int height, uint8_t* dst, size_t dstStride);
    void StopShm();

    CX11Display& m_rDisplay;
    Visual* m_pVisual = nullptr;
    int m_nDepth = 0;
    std::string m_sProblem;
    bool m_bShm = false;
    // The one shared image; a read of a smaller rectangle fills its first bytes only.
    SharedImage m_shared;
    int m_nSharedMade = 0;
};

CX11Screen::CX11Screen(CX11Display& display, bool useShm)
    : m_pState(std::make_unique<State>(display)) {
    m_pState->Setup(useShm);
}

CX11Screen::~CX11Screen() = default;

const std::string& CX11Screen::Problem() const {
    return m_pState->m_sProblem;
}
bool CX11Screen::UsesShm() const {
    return m_pState->m_bShm;
}
int CX11Screen::SharedImagesMade() const {
    return m_pState->m_nSharedMade;
}

bool CX11Screen::GetScreenSize(int& width, int& height) {
    return m_pState->GetScreenSize(width, height);
}

bool CX11Screen::CopyRect(int x, int y, int width, int height, uint8_t* dst) {
    return m_pState->CopyRect(x, y, PixelView{dst, width, height, static_cast<size_t>(width) * 3});
}

bool CX11Screen::CopyRectTo(int x, int y, const PixelView& dst) {
    return m_pState->CopyRect(x, y, dst);
}

void CX11Screen::State::Setup(bool useShm) {
    CX11Display& display = m_rDisplay;
    Display* dpy = display.Get();
    if (dpy == nullptr) {
        m_sProblem = "Cannot open the X display " + display.Name() + ".";
        return;
    }
    const int screen = DefaultScreen(dpy);
    m_pVisual = DefaultVisual(dpy, screen);
    m_nDepth = DefaultDepth(dpy, screen);
    PixelLayout layout;
    layout.bitsPerPixel = BitsPerPixelOf(dpy, m_nDepth);
    layout.msbFirst = ImageByteOrder(dpy) == MSBFirst;
    layout.redMask = static_cast<uint32_t>(m_pVisual->red_mask);
    layout.greenMask = static_cast<uint32_t>(m_pVisual->green_mask);
    layout.blueMask = static_cast<uint32_t>(m_pVisual->blue_mask);
    // Colour-mapped visuals (8-bit pseudo colour, grey scale) would need the colour map read for
    // every picture; true colour is what every current X server offers.
    if (m_pVisual->c_class != TrueColor || ChooseConvertPath(layout) == ConvertPath::kUnsupported) {
        char text[160];
        std::snprintf(text, sizeof(text),
                      "The X display %s has a screen format that cannot be captured (depth %d, "
                      "%d bits per pixel, no true colour).",
                      display.Name().c_str(), m_nDepth, layout.bitsPerPixel);
        m_sProblem = text;
        return;
    }
    m_bShm = useShm && XShmQueryExtension(dpy);
}

bool CX11Screen::State::GetScreenSize(int& width, int& height) {
    if (!m_sProblem.empty() || !m_rDisplay.ProcessEvents()) return false;
    if (!m_rDisplay.GetScreenSize(width, height)) return false;
    if (m_bShm && !EnsureShared(width, height)) StopShm();
    return true;
}

bool CX11Screen::State::CopyRect(int x, int y, const PixelView& dst) {
    const int width = dst.width;
    const int height = dst.height;
    if (!m_sProblem.empty() || dst.pixels == nullptr || width < 0 || height < 0) return false;
    if (!m_rDisplay.ProcessEvents()) return false;
    int screenWidth = 0;
    int screenHeight = 0;
    if (!m_rDisplay.GetScreenSize(screenWidth, screenHeight)) return false;
    if (width == 0 || height == 0) return true;
    // The part on the screen, in 64 bits so that no sum overflows.
    const int64_t left = std::max<int64_t>(x, 0);
    const int64_t top = std::max<int64_t>(y, 0);
    const int64_t right = std::min<int64_t>(int64_t{x} + width, screenWidth);
    const int64_t bottom = std::min<int64_t>(int64_t{y} + height, screenHeight);
    const bool inside =
        left == x && top == y && right == int64_t{x} + width && bottom == int64_t{y} + height;
    if (inside && m_bShm) {
        if (ReadShared(x, y, dst)) return true;
        if (m_bShm || !m_rDisplay.IsOpen()) return false;
        // Shared memory turned out unusable: read the plain way from now on.
    }
    if (!inside) {
        for (int k = 0; k < height; ++k) std::memset(dst.Row(k), 0, dst.RowBytes());
    }
    if (left >= right || top >= bottom) return true;
    // Row 0 of dst is the rectangle's bottom row; the part's bottom row lies (y + height -
    // bottom) rows above it.
    uint8_t* at = dst.Row(static_cast<int>(int64_t{y} + height - bottom)) +
                  static_cast<size_t>(left - x) * kOutBytes;
    return ReadPlain(static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
                     static_cast<int>(bottom - top), at, dst.stride);
}

bool CX11Screen::State::MakeShared(int width, int height) {
    Display* dpy = m_rDisplay.Get();
    if (dpy == nullptr) return false;
    SharedImage& shared = m_shared;
    shared.segment = {};
    shared.segment.shmid = -1;
    shared.image = XShmCreateImage(dpy, m_pVisual, static_cast<unsigned>(m_nDepth), ZPixmap,
                                   nullptr, &shared.segment, static_cast<unsigned>(width),
                                   static_cast<unsigned>(height));
    if (shared.image == nullptr) return false;
    const size_t bytes = static_cast<size_t>(shared.image->bytes_per_line) * height;
    shared.segment.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (shared.segment.shmid < 0) return false;
    void* address = shmat(shared.segment.shmid, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
        shmctl(shared.segment.shmid, IPC_RMID, nullptr);
        shared.segment.shmid = -1;
        return false;
    }
    shared.segment.shmaddr = static_cast<char*>(address);
    shared.segment.readOnly = False;
    shared.image->data = shared.segment.shmaddr;
    m_rDisplay.BeginErrorTrap();
    const bool sent = XShmAttach(dpy, &shared.segment) != 0;
    const int error = m_rDisplay.EndErrorTrap();
    // Marked for removal at once: the segment goes away when both sides have let go of it,
    // also when this process ends abruptly.
    shmctl(shared.segment.shmid, IPC_RMID, nullptr);
    shared.attached = sent && error == 0;
    return shared.attached;
}

void CX11Screen::State::FreeShared() {
    SharedImage& shared = m_shared;
    if (shared.attached && m_rDisplay.IsOpen()) XShmDetach(m_rDisplay.Get(), &shared.segment);
    shared.attached = false;
    if (shared.segment.shmaddr != nullptr) shmdt(shared.segment.shmaddr);
    if (shared.image != nullptr) {
        // The pixels belong to the segment, not to Xlib's allocator.
        shared.image->data = nullptr;
        shared.image->obdata = nullptr;
        XDestroyImage(shared.image);
    }
    shared = SharedImage{};
}

bool CX11Screen::State::EnsureShared(int width, int height) {
    const XImage* image = m_shared.image;
    if (image != nullptr && image->width >= width && image->height >= height) return true;
    if (image != nullptr) {
        width = std::max(width, image->width);
        height = std::max(height, image->height);
    }
    FreeShared();
    if (MakeShared(width, height)) {
        ++m_nSharedMade;
        return true;
    }
    FreeShared();
    return false;
}

bool CX11Screen::State::ReadShared(int x, int y, const PixelView& dst) {
    if (!EnsureShared(dst.width, dst.height)) {
        if (m_rDisplay.IsOpen()) StopShm();
        return false;
    }
    // The X server writes the rectangle's rows packed at the start of the segment, each padded
    // to the screen format's scanline unit as for an image of the rectangle's width: a copy of
    // the image's description with that size and row length reads it.
    XImage part = *m_shared.image;
    part.width = dst.width;
    part.height = dst.height;
    const int pad = part.bitmap_pad;
    part.bytes_per_line = (dst.width * part.bits_per_pixel + pad - 1) / pad * pad / 8;
    Display* dpy = m_rDisplay.Get();
    m_rDisplay.BeginErrorTrap();
    const bool read = XShmGetImage(dpy, DefaultRootWindow(dpy), &part, x, y, AllPlanes);
    // The request's error, if any, came in place of its reply.
    if (m_rDisplay.EndErrorTrap(false) != 0 || !read) return false;
    return Convert(&part, dst.width, dst.height, dst.pixels, dst.stride);
}

bool CX11Screen::State::ReadPlain(int x, int y, int width, int height, uint8_t* dst,
                                  size_t dstStride) {
    Display* dpy = m_rDisplay.Get();
    if (dpy == nullptr) return false;
    m_rDisplay.BeginErrorTrap();
    XImage* image = XGetImage(dpy, DefaultRootWindow(dpy), x, y, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    const int error = m_rDisplay.EndErrorTrap(false);
    if (image == nullptr) return false;
    const bool ok = error == 0 && Convert(image, width, height, dst, dstStride);
    XDestroyImage(image);
    return ok;
}

bool CX11Screen::State::Convert(const XImage* image, int width, int height, uint8_t* dst,
                                size_t dstStride) {
    PixelLayout layout;
    layout.bitsPerPixel = image->bits_per_pixel;
    layout.msbFirst = image->byte_order == MSBFirst;
    layout.redMask = static_cast<uint32_t>(m_pVisual->red_mask);
    layout.greenMask = static_cast<uint32_t>(m_pVisual->green_mask);
    layout.blueMask = static_cast<uint32_t>(m_pVisual->blue_mask);
    return ConvertToBottomUpBgr(layout, reinterpret_cast<const uint8_t*>(image->data),
                                static_cast<size_t>(image->bytes_per_line), width, height, dst,
                                dstStride);
}

void CX11Screen::State::StopShm() {
    if (m_bShm)
        std::fprintf(stderr, "X11 capture: shared memory refused, reading with XGetImage\n");
    m_bShm = false;
    FreeShared();
}

}  // namespace lumivo
