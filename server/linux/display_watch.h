// Watches an X connection from Qt's event loop: reads what the X server sends as it arrives
// (screen size changes) and reports, once and from the event loop, that the display went away.
#pragma once

#include <QSocketNotifier>

#include <functional>
#include <memory>

#include "platform/x11/x11_display.h"

namespace lumivo {

class CDisplayWatch {
  public:
    // gone runs once, from the event loop (never inside an Xlib call), after the connection
    // broke, whoever found it broken. display must outlive this object.
    CDisplayWatch(CX11Display& display, std::function<void()> gone);
    ~CDisplayWatch();
    CDisplayWatch(const CDisplayWatch&) = delete;
    CDisplayWatch& operator=(const CDisplayWatch&) = delete;

  private:
    void PostGone();

    CX11Display& m_rDisplay;
    std::function<void()> m_fnGone;
    std::unique_ptr<QSocketNotifier> m_pNotifier;
    std::shared_ptr<bool> m_pAlive;  // guards the posted report against a destroyed watch
};

}  // namespace lumivo
