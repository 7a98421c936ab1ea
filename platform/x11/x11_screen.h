// The X server's screen as the server's screen source: the root window of the display's
// default screen, read with MIT-SHM where the display offers it (a local server) and with
// XGetImage where it does not (a remote display), converted from the root visual's pixel
// layout into the packed bottom-up blue-green-red picture.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <cstdint>
#include <string>

#include "platform/screen_source.h"
#include "platform/x11/pixel_convert.h"
#include "platform/x11/x11_display.h"

namespace lumivo {

class CX11Screen final : public IScreenSource {
  public:
    // display must outlive this object. useShm false reads every picture with XGetImage.
    explicit CX11Screen(CX11Display& display, bool useShm = true);
    ~CX11Screen() override;
    CX11Screen(const CX11Screen&) = delete;
    CX11Screen& operator=(const CX11Screen&) = delete;

    // Empty when the screen can be served; otherwise why not ("visual ... not supported").
    [[nodiscard]] const std::string& Problem() const { return m_sProblem; }
    // True while pictures are read through shared memory.
    [[nodiscard]] bool UsesShm() const { return m_bShm; }

    // The size as the display announces it now (RandR changes included). Makes or remakes the
    // shared image of the whole screen when the size changed, since a setup follows.
    bool GetScreenSize(int& width, int& height) override;
    // Copies a rectangle. A rectangle inside the screen is read into the shared image of its
    // size: the full-screen one when it is the whole screen, otherwise the region one, remade
    // when the region's size changed. A rectangle that reaches past the screen is read in its
    // part on the screen; the rest is black. False when the display is gone, the visual is not
    // supported or the server refused the read.
    bool CopyRect(int x, int y, int width, int height, uint8_t* dst) override;

  private:
    // A picture in memory shared with the X server.
    struct SharedImage {
        XImage* image = nullptr;
        XShmSegmentInfo segment{};
        bool attached = false;
    };

    bool MakeShared(SharedImage& shared, int width, int height);
    void FreeShared(SharedImage& shared);
    bool EnsureShared(SharedImage& shared, int width, int height);
    bool ReadShared(SharedImage& shared, int x, int y, int width, int height, uint8_t* dst);
    // Reads a rectangle wholly on the screen with XGetImage into dst (bottom-up, dstStride).
    bool ReadPlain(int x, int y, int width, int height, uint8_t* dst, size_t dstStride);
    bool Convert(const XImage* image, int width, int height, uint8_t* dst, size_t dstStride);
    void StopShm();

    CX11Display& m_rDisplay;
    Visual* m_pVisual = nullptr;
    int m_nDepth = 0;
    std::string m_sProblem;
    bool m_bShm = false;
    SharedImage m_region;
    SharedImage m_full;
};

}  // namespace lumivo
