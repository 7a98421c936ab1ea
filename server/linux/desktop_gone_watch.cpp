#include "server/linux/desktop_gone_watch.h"

namespace lumivo {

CDesktopGoneWatch::CDesktopGoneWatch(const CServedDesktop& desktop,
                                     std::function<void(const std::string&)> gone)
    : m_fnGone(std::move(gone)), m_pSession(desktop.GnomeSession()) {
    for (const CServedDesktop::Watched& watched : desktop.Connections()) {
        m_watches.push_back(std::make_unique<CDisplayWatch>(
            *watched.connection, [this, text = watched.goneText] { Report(text); }));
    }
    if (m_pSession != nullptr) {
        m_pSession->SetGoneCallback([this](const std::string& text) { Report(text); });
    }
}

CDesktopGoneWatch::~CDesktopGoneWatch() {
    if (m_pSession != nullptr) m_pSession->SetGoneCallback(nullptr);
}

void CDesktopGoneWatch::Report(const std::string& text) {
    if (m_bReported) return;
    m_bReported = true;
    m_fnGone(text);
}

}  // namespace lumivo
