// The one route by which a served desktop's end reaches the program: the connections it reads
// from the event loop (the X display, a Wayland compositor) through their watches, and the
// GNOME desktop's session, whose bus reports its own end. Whichever ends first is reported, once.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "server/linux/display_watch.h"
#include "server/linux/served_desktop.h"

namespace lumivo {

class CDesktopGoneWatch {
  public:
    // gone runs once, from the event loop, with the status text that says what went away.
    // desktop must outlive this object.
    CDesktopGoneWatch(const CServedDesktop& desktop, std::function<void(const std::string&)> gone);
    ~CDesktopGoneWatch();
    CDesktopGoneWatch(const CDesktopGoneWatch&) = delete;
    CDesktopGoneWatch& operator=(const CDesktopGoneWatch&) = delete;

  private:
    void Report(const std::string& text);

    std::function<void(const std::string&)> m_fnGone;
    std::vector<std::unique_ptr<CDisplayWatch>> m_watches;
    CMutterSession* m_pSession = nullptr;
    bool m_bReported = false;
};

}  // namespace lumivo
