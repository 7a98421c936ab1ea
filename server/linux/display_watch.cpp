#include "server/linux/display_watch.h"

#include <QCoreApplication>
#include <QTimer>

namespace lumivo {

CDisplayWatch::CDisplayWatch(IDesktopConnection& display, std::function<void()> gone)
    : m_rDisplay(display), m_fnGone(std::move(gone)), m_pAlive(std::make_shared<bool>(true)) {
    display.SetLostCallback([this] {
        // Called inside the connection's library: the socket stays readable at its end, so the
        // notifier stops now, and the report waits for the event loop.
        if (m_pNotifier) m_pNotifier->setEnabled(false);
        PostGone();
    });
    if (display.IsOpen()) {
        m_pNotifier =
            std::make_unique<QSocketNotifier>(display.ConnectionFd(), QSocketNotifier::Read);
        QObject::connect(m_pNotifier.get(), &QSocketNotifier::activated,
                         [this] { (void)m_rDisplay.ProcessEvents(); });
    } else if (display.IsLost()) {
        PostGone();
    }
}

void CDisplayWatch::PostGone() {
    std::weak_ptr<bool> alive = m_pAlive;
    QTimer::singleShot(0, QCoreApplication::instance(), [this, alive] {
        if (!alive.expired() && m_fnGone) m_fnGone();
    });
}

CDisplayWatch::~CDisplayWatch() {
    m_rDisplay.SetLostCallback(nullptr);
}

}  // namespace lumivo
