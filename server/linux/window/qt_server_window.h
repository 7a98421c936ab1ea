// LumivoServer with its window: the server's parts wired to Qt's event loop, the main window
// built from template 102, its About box (template 100) from the window's context menu and the
// tray icon's menu, and the tray icon. What the window decides is CServerDlg's; this class only
// gives it the Qt controls and forwards the toolkit's events.
//
//     CQtServerWindow server(directory, std::move(screen), std::move(injector));
//     if (!server.Start()) return 1;  // a message box has said why
//     QApplication::exec();           // until the window is closed (Exit, Escape, close box)
//     server.Shutdown();
#pragma once

#include <QAction>
#include <QEvent>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "platform/dialog_window.h"
#include "platform/qt/qt_stream_socket.h"
#include "platform/qt/qt_tick_clock.h"
#include "platform/qt/qt_timers.h"
#include "platform/qt/widgets/qt_message_boxes.h"
#include "platform/qt/widgets/qt_template_dialog.h"
#include "platform/qt/widgets/qt_tray_icon.h"
#include "server/server_program.h"

namespace lumivo {

// Calls changed after every show and hide of the objects it filters the events of.
class CShowHideWatch final : public QObject {
  public:
    explicit CShowHideWatch(std::function<void()> changed) : m_fnChanged(std::move(changed)) {}
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    std::function<void()> m_fnChanged;
};

class CQtServerWindow final : public IDialogWindow {
  public:
    // How often the window looks whether a tray host has come (to show the icon) or gone (to
    // bring back a window hidden behind it).
    static constexpr int kTrayWatchMs = 1000;

    // Takes the screen and injector it serves; the QApplication must exist.
    CQtServerWindow(const std::string& configDirectory, std::unique_ptr<IScreenSource> screen,
                    std::unique_ptr<IInputInjector> injector);
    ~CQtServerWindow() override;
    CQtServerWindow(const CQtServerWindow&) = delete;
    CQtServerWindow& operator=(const CQtServerWindow&) = delete;

    // Start-up (server started, settings loaded), then the window's set-up; shows the window
    // unless it starts hidden in the tray. False when the program is to end.
    bool Start();
    // The shutdown steps, once; the settings are saved.
    void Shutdown();
    // For a process that ends without returning to the caller (the toolkit exits when its X
    // connection breaks): saves the settings unless Shutdown has run. Touches no window.
    void SaveSettingsAtExit();

    // Status texts of the screen source and others; they reach the status line.
    void SetStatusText(const std::string& text) { m_program.Logic().SetStatusText(text); }

    [[nodiscard]] CQtTemplateDialog& Dialog() { return m_dialog; }
    [[nodiscard]] CQtTrayIcon& Tray() { return m_tray; }
    [[nodiscard]] CServerDlg& Logic() { return m_program.Logic(); }
    [[nodiscard]] ServerConfig& Config() { return m_program.Config(); }
    [[nodiscard]] CServerSession& Session() { return m_program.Session(); }

    // IDialogWindow.
    bool IsWindowVisible() override { return m_dialog.isVisible(); }
    void ShowWindow(bool show) override;
    void RunAboutBox() override;

  private:
    void OnCommand(int id);
    void WatchTray();

    QtTickClock m_clock;
    QtSocketFactory m_sockets;
    QtTimers m_timers;
    CQtTemplateDialog m_dialog;
    CQtMessageBoxes m_boxes;
    CQtTrayIcon m_tray;
    QAction m_aboutAction;
    QAction m_exitAction;
    QTimer m_trayWatch;
    CServerProgram m_program;        // after every part it borrows
    CShowHideWatch m_showHideWatch;  // a window shown behind the logic's back is hidden again
    bool m_bStarted = false;
    bool m_bShutDown = false;
};

}  // namespace lumivo
