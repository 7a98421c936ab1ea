// The tray icon as a QSystemTrayIcon. A left click (also the second of a double click) is
// reported as a left-button release, the one mouse message the server's window acts on; the
// right button opens the icon's menu.
#pragma once

#include <QMenu>
#include <QSystemTrayIcon>

#include <functional>

#include "platform/tray_icon.h"

namespace lumivo {

class CQtTrayIcon final : public ITrayIcon {
  public:
    // icon and tip as the tray shows them; callback gets every mouse message.
    CQtTrayIcon(const QIcon& icon, const QString& tip, std::function<void(unsigned)> callback);

    bool Add() override;
    void Delete() override;

    // Whether a tray host runs on the desktop now.
    [[nodiscard]] static bool IsHostPresent() { return QSystemTrayIcon::isSystemTrayAvailable(); }
    [[nodiscard]] bool IsShown() const { return m_icon.isVisible(); }
    // Where the icon is on the screen (empty when it is not shown).
    [[nodiscard]] QRect Geometry() const { return m_icon.geometry(); }
    // The menu of the right button; owned by the icon.
    QMenu& Menu() { return m_menu; }

  private:
    QSystemTrayIcon m_icon;
    QMenu m_menu;
};

}  // namespace lumivo
