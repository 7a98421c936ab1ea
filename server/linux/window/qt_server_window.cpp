#include "server/linux/window/qt_server_window.h"

#include <QApplication>

#include "resources/server_dialogs.h"

namespace lumivo {
namespace {

const DialogTemplate& Template(int id) {
    return *FindDialog(ServerDialogTemplates(), id);
}

QString ServerText(int id) {
    const std::string_view text = FindString(ServerStringTable(), id);
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

CQtServerWindow::CQtServerWindow(const std::string& configDirectory,
                                 std::unique_ptr<IScreenSource> screen,
                                 std::unique_ptr<IInputInjector> injector)
    : m_dialog(Template(kServerMainDialogId), ServerIcons()),
      m_boxes(&m_dialog),
      m_tray(LoadIconResource(ServerIcons(), kServerIconId), QStringLiteral("Lumivo Server"),
             [this](unsigned message) { m_program.Logic().OnTrayCallback(message); }),
      m_aboutAction(ServerText(kServerAboutMenuTextId)),
      m_exitAction(QStringLiteral("E&xit")),
      m_program(ServerToolkit{m_clock, m_sockets, m_timers, m_dialog, *this, m_boxes, m_tray},
                configDirectory, std::move(screen), std::move(injector), "LumivoServer"),
      m_showHideWatch([this] { m_program.Logic().OnVisibilityChanged(); }) {
    m_dialog.installEventFilter(&m_showHideWatch);
    m_dialog.setWindowIcon(LoadIconResource(ServerIcons(), kServerIconId));
    m_dialog.SetCommandHandler([this](int id) { OnCommand(id); });
    // X11 has no system menu to extend: the About entry sits in the window's context menu and
    // in the tray icon's menu.
    QObject::connect(&m_aboutAction, &QAction::triggered,
                     [this] { m_program.Logic().OnSysCommand(CServerDlg::kAboutCommandId); });
    QObject::connect(&m_exitAction, &QAction::triggered, [this] { OnCommand(kIdOk); });
    m_dialog.setContextMenuPolicy(Qt::ActionsContextMenu);
    m_dialog.addAction(&m_aboutAction);
    m_tray.Menu().addAction(&m_aboutAction);
    m_tray.Menu().addSeparator();
    m_tray.Menu().addAction(&m_exitAction);
    m_trayWatch.setInterval(kTrayWatchMs);
    QObject::connect(&m_trayWatch, &QTimer::timeout, [this] { WatchTray(); });
    // Hiding the window to the tray, or closing the About box while it is hidden, must not end
    // the program; only the window's own commands do.
    QApplication::setQuitOnLastWindowClosed(false);
}

CQtServerWindow::~CQtServerWindow() {
    m_dialog.removeEventFilter(&m_showHideWatch);
    Shutdown();
}

bool CShowHideWatch::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show || event->type() == QEvent::Hide) m_fnChanged();
    return QObject::eventFilter(watched, event);
}

bool CQtServerWindow::Start() {
    if (!ServerStartUp(m_program.App(), true)) return false;  // POSIX sockets need no start-up
    m_bStarted = true;
    m_dialog.winId();  // the window exists before its set-up, as a dialog's does
    (void)m_program.Logic().OnInitDialog();  // a failure keeps the window open and empty
    if (!m_program.Logic().IsHiddenInTray()) m_dialog.show();
    m_trayWatch.start();
    return true;
}

void CQtServerWindow::Shutdown() {
    if (!m_bStarted || m_bShutDown) return;
    m_bShutDown = true;
    m_trayWatch.stop();
    m_program.Logic().StopFrameTimer();
    ServerShutdown(m_program.App());
    m_dialog.hide();
}

void CQtServerWindow::SaveSettingsAtExit() {
    if (!m_bStarted || m_bShutDown) return;
    m_bShutDown = true;
    SaveServerConfig(m_program.Config(), m_program.Files());
}

void CQtServerWindow::ShowWindow(bool show) {
    if (show) {
        m_dialog.show();
        m_dialog.raise();
        m_dialog.activateWindow();
    } else {
        m_dialog.hide();
    }
}

void CQtServerWindow::RunAboutBox() {
    CQtTemplateDialog about(Template(kServerAboutDialogId), ServerIcons(),
                            m_dialog.isVisible() ? &m_dialog : nullptr);
    about.setWindowIcon(LoadIconResource(ServerIcons(), kServerIconId));
    about.exec();
}

void CQtServerWindow::OnCommand(int id) {
    switch (id) {
        case ServerControl::kApply:
            m_program.Logic().OnApply();
            break;
        case ServerControl::kExit:
        case ServerControl::kCancel:
            // The end of the window's run; the program's shutdown follows the event loop. The
            // timer stops first, so that no tick shows the window again meanwhile.
            m_program.Logic().StopFrameTimer();
            m_dialog.hide();
            QApplication::quit();
            break;
        default:
            break;
    }
}

void CQtServerWindow::WatchTray() {
    if (!CQtTrayIcon::IsHostPresent()) {
        if (m_program.Logic().IsHiddenInTray()) m_program.Logic().OnTrayLost();
        return;
    }
    // A tray host that starts after the window shows the icon the settings ask for; the
    // window stays as it is until the icon is clicked.
    (void)m_tray.AddIfWanted();
}

}  // namespace lumivo
