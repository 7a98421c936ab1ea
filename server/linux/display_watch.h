// Watches the desktop's connection (X server or Wayland compositor) from Qt's event loop: reads
// what the server sends as it arrives (screen size changes, finished captures) and reports, once
// and from the event loop, that the server went away.
#pragma once

#include <QSocketNotifier>

#include <functional>
#include <memory>

#include "platform/desktop_connection.h"

namespace lumivo {

class CDisplayWatch {
  public:
    // gone runs once, from the event loop (never inside a library call), after the connection
    // broke, whoever found it broken. display must outlive this object.
    CDisplayWatch(IDesktopConnection& display, std::function<void()> gone);
    ~CDisplayWatch();
    CDisplayWatch(const CDisplayWatch&) = delete;
    CDisplayWatch& operator=(const CDisplayWatch&) = delete;

  private:
    void PostGone();

    IDesktopConnection& m_rDisplay;
    std::function<void()> m_fnGone;
    std::unique_ptr<QSocketNotifier> m_pNotifier;
    std::shared_ptr<bool> m_pAlive;  // guards the posted report against a destroyed watch
};

}  // namespace lumivo
