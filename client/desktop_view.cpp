#include "client/desktop_view.h"

#include <algorithm>

#include "client/lumivo_client.h"
#include "client/stylus_input.h"

namespace lumivo {

namespace {

int32_t FloorDiv(int32_t a, int32_t b) {
    const int32_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

uint32_t KeyFlags(bool leftHeld, bool control, bool shift) {
    return (leftHeld ? kMkLButton : 0) | (control ? kMkControl : 0) | (shift ? kMkShift : 0);
}

}  // namespace

int32_t FitViewZoom(int32_t viewWidth, int32_t viewHeight, int32_t spaceWidth,
                    int32_t spaceHeight) {
    if (viewWidth < 1 || viewHeight < 1) return 1;
    return std::max(1, std::min(spaceWidth / viewWidth, spaceHeight / viewHeight));
}

ViewPoint WindowToView(int32_t x, int32_t y, int32_t zoom) {
    if (zoom < 1) zoom = 1;
    return {FloorDiv(x, zoom), FloorDiv(y, zoom)};
}

void CDesktopStylus::LeftDown(int32_t x, int32_t y, bool control, bool shift) {
    const ViewPoint p = WindowToView(x, y, m_nZoom);
    m_bPressSent = StylusDown(m_rClient, KeyFlags(true, control, shift), p.x, p.y);
    if (m_bPressSent) {
        m_last = p;
        m_bControl = control;
        m_bShift = shift;
    }
}

void CDesktopStylus::LeftMove(int32_t x, int32_t y, bool control, bool shift) {
    const ViewPoint p = WindowToView(x, y, m_nZoom);
    if (StylusMove(m_rClient, KeyFlags(true, control, shift), p.x, p.y)) m_last = p;
}

void CDesktopStylus::LeftUp(int32_t x, int32_t y, bool control, bool shift) {
    ViewPoint p = WindowToView(x, y, m_nZoom);
    if (m_bPressSent) {
        const ViewState& view = m_rClient.State().view;
        p.x = std::clamp(p.x, 0, view.viewWidth);
        p.y = std::clamp(p.y, 0, view.viewHeight);
        // The press's modifiers name the button to release; a drag with Control and Shift
        // already released the right button at its first move, as on the device.
        control = m_bControl;
        shift = m_bShift;
    }
    m_bPressSent = false;
    StylusUp(m_rClient, KeyFlags(false, control, shift), p.x, p.y);
}

void CDesktopStylus::Cancel() {
    if (!m_bPressSent) return;
    m_bPressSent = false;
    StylusUp(m_rClient, KeyFlags(false, m_bControl, m_bShift), m_last.x, m_last.y);
}

}  // namespace lumivo
