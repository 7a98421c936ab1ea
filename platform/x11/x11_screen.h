// The X server's screen as the server's screen source: the root window of the display's
// default screen, read with MIT-SHM where the display offers it (a local server) and with
// XGetImage where it does not (a remote display), converted from the root visual's pixel
// layout into the packed bottom-up blue-green-red picture. The header keeps Xlib out of its
// includers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/screen_source.h"
#include "platform/x11/x11_display.h"

namespace lumivo {

class CX11Screen final : public IScreenSource {
  public:
    // display must outlive this object. useShm false reads every picture with XGetImage.
    explicit CX11Screen(CX11Display& display, bool useShm = true);
    ~CX11Screen() override;
    CX11Screen(const CX11Screen&) = delete;
    CX11Screen& operator=(const CX11Screen&) = delete;

    // Empty when the screen can be served; otherwise why not, as a status text.
    [[nodiscard]] const std::string& Problem() const;
    // True while pictures are read through shared memory.
    [[nodiscard]] bool UsesShm() const;

    // Shared images made so far: the one image is remade only when a read needs more
    // than it holds (a screen that grew), not for each new rectangle size. For tests.
    [[nodiscard]] int SharedImagesMade() const;

    // The size as the display announces it now (RandR changes included). Makes the shared image
    // hold the whole screen, since a setup follows.
    bool GetScreenSize(int& width, int& height) override;
    // Copies a rectangle. A rectangle inside the screen is read into the one shared image (the
    // first bytes of it for a smaller rectangle) and converted from there into dst's rows. A
    // rectangle that reaches past the screen is read in its part on the screen; the rest is
    // black. False when the display is gone, the visual is not supported or the server refused
    // the read.
    bool CopyRect(int x, int y, int width, int height, uint8_t* dst) override;
    bool CopyRectTo(int x, int y, const PixelView& dst) override;

  private:
    struct State;
    std::unique_ptr<State> m_pState;
};

}  // namespace lumivo
