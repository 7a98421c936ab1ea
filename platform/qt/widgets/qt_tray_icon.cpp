#include "platform/qt/widgets/qt_tray_icon.h"

namespace lumivo {

CQtTrayIcon::CQtTrayIcon(const QIcon& icon, const QString& tip,
                         std::function<void(unsigned)> callback) {
    m_icon.setIcon(icon);
    m_icon.setToolTip(tip);
    m_icon.setContextMenu(&m_menu);
    QObject::connect(&m_icon, &QSystemTrayIcon::activated,
                     [callback = std::move(callback)](QSystemTrayIcon::ActivationReason reason) {
                         // The second click of a quick pair comes as a double click; on
                         // Windows it too ends with a left-button release.
                         if (reason == QSystemTrayIcon::Trigger ||
                             reason == QSystemTrayIcon::DoubleClick) {
                             callback(kTrayLeftButtonUp);
                         }
                     });
}

bool CQtTrayIcon::Add() {
    if (!IsHostPresent()) return false;
    m_icon.show();
    return true;
}

void CQtTrayIcon::Delete() { m_icon.hide(); }

}  // namespace lumivo
