#include "platform/x11/x11_damage_screen.h"

#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>

#include <utility>

namespace lumivo {

CX11DamageScreen::CX11DamageScreen(CX11Display& display, std::unique_ptr<CX11Screen> screen)
    : m_rDisplay(display), m_pScreen(std::move(screen)) {
    Display* dpy = display.Get();
    if (dpy == nullptr) return;
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    // Regions came with XFIXES 2; the versions must be asked before the requests are used.
    if (!XDamageQueryExtension(dpy, &event, &error) || !XDamageQueryVersion(dpy, &major, &minor) ||
        !XFixesQueryExtension(dpy, &event, &error) || !XFixesQueryVersion(dpy, &major, &minor) ||
        major < 2) {
        return;
    }
    if (!XDamageQueryExtension(dpy, &m_nDamageEventBase, &error)) return;
    m_bAvailable = StartTracking();
    if (!m_bAvailable) return;
    display.SetEventWatch(
        [this](int type) {
            if (type != m_nDamageEventBase + XDamageNotify) return false;
            m_bDamaged = true;
            return true;
        },
        [this] {
            if (!m_bQuiet && m_fnWake) m_fnWake();
        });
}

CX11DamageScreen::~CX11DamageScreen() {
    m_rDisplay.SetEventWatch({}, {});
    StopTracking();
}

uint32_t CX11DamageScreen::MsUntilChangeReport() {
    if (!m_bAvailable || m_damage == 0 || m_bDamaged) return 0;
    // Xlib may hold events it read with a reply: the connection's socket does not tell of them.
    m_bQuiet = true;
    const bool open = m_rDisplay.ProcessEvents();
    m_bQuiet = false;
    return !open || m_bDamaged ? 0 : kWaitsForWake;
}

bool CX11DamageScreen::StartTracking() {
    Display* dpy = m_rDisplay.Get();
    if (dpy == nullptr) return false;
    m_rDisplay.BeginErrorTrap();
    // One notification each time the damage turns non-empty; the reports themselves ask.
    m_damage = XDamageCreate(dpy, DefaultRootWindow(dpy), XDamageReportNonEmpty);
    m_region = XFixesCreateRegion(dpy, nullptr, 0);
    if (m_rDisplay.EndErrorTrap() != 0) {
        StopTracking();
        return false;
    }
    return true;
}

void CX11DamageScreen::StopTracking() {
    Display* dpy = m_rDisplay.Get();
    if (dpy != nullptr && (m_damage != 0 || m_region != 0)) {
        m_rDisplay.BeginErrorTrap();
        if (m_damage != 0) XDamageDestroy(dpy, m_damage);
        if (m_region != 0) XFixesDestroyRegion(dpy, m_region);
        (void)m_rDisplay.EndErrorTrap();  // an object the server forgot already is no matter
    }
    m_damage = 0;
    m_region = 0;
}

bool CX11DamageScreen::GetScreenSize(int& width, int& height) {
    return m_pScreen->GetScreenSize(width, height);
}

bool CX11DamageScreen::CopyRect(int x, int y, int width, int height, uint8_t* dst) {
    return m_pScreen->CopyRect(x, y, width, height, dst);
}

bool CX11DamageScreen::CopyRectTo(int x, int y, const PixelView& dst) {
    return m_pScreen->CopyRectTo(x, y, dst);
}

void CX11DamageScreen::TakeChanges(ScreenChanges& changes) {
    changes.known = false;
    changes.rects.clear();
    if (!m_bAvailable) return;
    int width = 0;
    int height = 0;
    m_bQuiet = true;
    Display* dpy = m_rDisplay.ProcessEvents() ? m_rDisplay.Get() : nullptr;
    m_bQuiet = false;
    if (dpy == nullptr || !m_rDisplay.GetScreenSize(width, height)) {
        m_nWidth = m_nHeight = -1;  // whatever comes back is new
        return;
    }
    bool known = width == m_nWidth && height == m_nHeight;
    m_nWidth = width;
    m_nHeight = height;
    if (m_damage == 0 && !StartTracking()) return;
    if (known && !m_bDamaged && ++m_nUnasked < kAskEvery) {
        changes.known = true;  // no notification: the damage is still empty
        return;
    }
    m_nUnasked = 0;
    // Damage from here on turns the emptied damage non-empty again and is notified.
    m_bDamaged = false;
    m_rDisplay.BeginErrorTrap();
    XDamageSubtract(dpy, m_damage, 0, m_region);
    int count = 0;
    XRectangle* rects = XFixesFetchRegion(dpy, m_region, &count);
    // The fetch waited for its reply, so every error of both requests is in.
    if (m_rDisplay.EndErrorTrap(false) != 0 || rects == nullptr) {
        // A damage the server no longer knows reports nothing more: start a new one.
        StopTracking();
        (void)StartTracking();
        known = false;
        m_bDamaged = true;
    }
    if (known && count <= kMaxRects) {
        changes.known = true;
        changes.rects.reserve(static_cast<size_t>(count));
        for (int k = 0; k < count; ++k) {
            changes.rects.push_back({rects[k].x, rects[k].y, rects[k].width, rects[k].height});
        }
    }
    if (rects != nullptr) XFree(rects);
}

}  // namespace lumivo
