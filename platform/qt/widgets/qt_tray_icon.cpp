#include "platform/qt/widgets/qt_tray_icon.h"

namespace lumivo {

CQtTrayIcon::CQtTrayIcon(const QIcon& icon, const QString& tip,
                         std::function<void(unsigned)> callback) {
    m_icon.setIcon(icon);
    m_icon.setToolTip(tip);
    m_icon.setContextMenu(&m_menu);
    QObject::connect(&m_icon, &QSystemTrayIcon::activated,
                     [callback = std::move(callback)](QSystemTrayIcon::ActivationReason reason) {
                         if (reason == QSystemTrayIcon::Trigger) callback(kTrayLeftButtonUp);
                     });
}

bool CQtTrayIcon::Add() {
    if (!IsHostPresent()) return false;
    m_icon.show();
    return true;
}

void CQtTrayIcon::Delete() { m_icon.hide(); }

}  // namespace lumivo
