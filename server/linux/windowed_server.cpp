#include "server/linux/windowed_server.h"

#include <xcb/xcb.h>

#include <QApplication>
#include <QGuiApplication>

#include <cstdlib>
#include <iostream>
#include <memory>

#include "common/config_dir.h"
#include "platform/qt/qt_signal_quit.h"
#include "platform/qt/widgets/qt_message_boxes.h"
#include "platform/x11/x11_answer_watch.h"
#include "server/linux/desktop_gone_watch.h"
#include "server/linux/served_desktop.h"
#include "server/linux/window/qt_server_window.h"

namespace lumivo {
namespace {

constexpr const char* kProgramName = "LumivoServer";

// The running window and its display, for the exit hook below; set only while
// RunWindowedServer runs its event loop.
CQtServerWindow* g_pRunningWindow = nullptr;
const char* g_pDisplayName = "";

void SayDisplayGone() {
    std::cout << "The X display " << g_pDisplayName << " has gone away." << std::endl;
}

// Qt ends the process with exit() when its X connection breaks, from inside the event loop
// (whichever connection notices first); the settings are saved then all the same. When a quit
// signal came first (the connections were shut because the display did not answer it), the
// program ends as a quit does.
void SaveSettingsAtExit() {
    if (g_pRunningWindow == nullptr) return;
    g_pRunningWindow->SaveSettingsAtExit();
    if (QuitSignalArrived()) {
        std::cout.flush();
        std::_Exit(0);
    }
    SayDisplayGone();
}

// The descriptor of Qt's own connection to the X display its windows are on; -1 when Qt draws
// on something else.
int ToolkitXConnectionFd() {
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
    return connection != nullptr ? xcb_get_file_descriptor(connection) : -1;
}

// A watch on whether the display answers, over Qt's connection and the served one; null when
// it cannot start.
std::unique_ptr<CX11AnswerWatch> WatchAnswers(const char* display, CX11Display* served) {
    const int toolkit = ToolkitXConnectionFd();
    if (toolkit < 0 && served == nullptr) return nullptr;
    auto answers = std::make_unique<CX11AnswerWatch>(served != nullptr ? served->Name() : display);
    if (!answers->IsWatching()) {
        std::cerr << kProgramName << ": cannot watch whether the X display answers\n";
        return nullptr;
    }
    answers->Watch(toolkit);
    if (served != nullptr) answers->Watch(served->ConnectionFd());
    SetQuitSignalHook(&CX11AnswerWatch::NoteQuitRequested);
    return answers;
}

// A start-up failure: an OK box titled with the program's name, and the exit status.
int StartupFailure(const std::string& text) {
    CQtMessageBoxes boxes;
    boxes.ShowMessageBox(text, kProgramName, MessageBoxButtons::Ok, MessageBoxIcon::Plain);
    return 1;
}

}  // namespace

int RunWindowedServer(int argc, char** argv, const std::string& configDirectory,
                      const std::string& screen, const std::string& input) {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        std::cerr << kProgramName << ": no display to open the window on (DISPLAY is not set); "
                  << "run it with --headless\n";
        return 2;
    }
    // The window opens on the X display (XWayland in a Wayland session): Qt's Wayland back-end
    // ends the process without running exit handlers when its compositor goes away, and the
    // settings would go unsaved. A platform the user named is left alone.
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform == nullptr || *platform == '\0') ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(kProgramName));
    if (!EnsureDirectory(configDirectory)) {
        return StartupFailure("Cannot create the settings directory " + configDirectory + ".");
    }

    CQtServerWindow* window = nullptr;  // the status target of the served desktop's texts
    CServedDesktop desktop;             // declared first: its connections outlive the server
    if (!desktop.Open(
            screen, input,
            [&window](const std::string& text) {
                if (window != nullptr) window->SetStatusText(text);
            },
            std::cout)) {
        return StartupFailure(desktop.Error());
    }
    // Declared before the window: a display that stops answering while the window and the
    // server's parts let go of it must not hold the program.
    std::unique_ptr<CX11AnswerWatch> answers = WatchAnswers(display, desktop.XDisplay());
    CQtServerWindow server(configDirectory, desktop.TakeScreen(), desktop.TakeInjector());
    window = &server;
    InstallQuitOnSignals([] { QApplication::quit(); });
    // A served display, compositor or session bus that goes away, or an X display that stops
    // answering, ends the program in order, its settings saved; after a quit signal its end is
    // only part of that quit.
    CDesktopGoneWatch gone(desktop, [&answers](const std::string& text) {
        if (QuitSignalArrived()) return QApplication::exit(0);
        if (answers) answers->ReportOutcome();
        std::cout << text << std::endl;
        QApplication::exit(1);
    });
    if (!server.Start()) return 1;
    static const bool s_bHooked = std::atexit(SaveSettingsAtExit) == 0;
    (void)s_bHooked;
    g_pDisplayName = display;
    g_pRunningWindow = &server;
    const int status = QApplication::exec();
    g_pRunningWindow = nullptr;
    server.Shutdown();
    return status;
}

}  // namespace lumivo
