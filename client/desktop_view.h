// How a desktop window shows the device-sized remote view: magnified by a whole number, so that
// every view pixel stays a sharp square, with the left mouse button as the stylus.
#pragma once

#include <cstdint>

namespace lumivo {

class CLumivoClient;

// The largest whole zoom at which a view of viewWidth x viewHeight fits into the space given
// (at least 1, also when not even the unzoomed view fits).
[[nodiscard]] int32_t FitViewZoom(int32_t viewWidth, int32_t viewHeight, int32_t spaceWidth,
                                  int32_t spaceHeight);

struct ViewPoint {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const ViewPoint&) const = default;
};

// The view point under window pixel (x, y) at zoom (rounded toward minus infinity, so a pixel
// left of or above the view stays outside it).
[[nodiscard]] ViewPoint WindowToView(int32_t x, int32_t y, int32_t zoom);

// The left mouse button driving the stylus operations. A press that reached the server is
// always released there: a release outside the view (the mouse is held by the window while the
// button is down) is delivered at the nearest point of the view, so that the server's button
// never stays down. Moves are forwarded only while the left button is held.
class CDesktopStylus {
  public:
    explicit CDesktopStylus(CLumivoClient& client) : m_rClient(client) {}

    void SetZoom(int32_t zoom) { m_nZoom = zoom < 1 ? 1 : zoom; }
    [[nodiscard]] int32_t Zoom() const { return m_nZoom; }

    // The left button went down, moved while held, went up, at window pixel (x, y), with the
    // keyboard's Control and Shift as they are at that moment.
    void LeftDown(int32_t x, int32_t y, bool control, bool shift);
    void LeftMove(int32_t x, int32_t y, bool control, bool shift);
    void LeftUp(int32_t x, int32_t y, bool control, bool shift);
    // The window lost the mouse while the button was down (a menu, another window): the press
    // is released where it was last seen.
    void Cancel();

  private:
    CLumivoClient& m_rClient;
    int32_t m_nZoom = 1;
    bool m_bPressSent = false;  // the last press reached the server and is not released yet
    bool m_bControl = false;    // the modifiers of that press
    bool m_bShift = false;
    ViewPoint m_last;  // the last point delivered inside the view
};

}  // namespace lumivo
