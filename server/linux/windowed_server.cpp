#include "server/linux/windowed_server.h"

#include <QApplication>

#include <cstdlib>
#include <iostream>
#include <memory>

#include "common/config_dir.h"
#include "platform/qt/qt_signal_quit.h"
#include "platform/qt/widgets/qt_message_boxes.h"
#include "server/linux/display_watch.h"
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
// (whichever connection notices first); the settings are saved then all the same.
void SaveSettingsAtExit() {
    if (g_pRunningWindow == nullptr) return;
    g_pRunningWindow->SaveSettingsAtExit();
    SayDisplayGone();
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
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(kProgramName));
    if (!EnsureDirectory(configDirectory)) {
        return StartupFailure("Cannot create the settings directory " + configDirectory + ".");
    }

    CQtServerWindow* window = nullptr;  // the status target of the served desktop's texts
    CServedDesktop desktop;             // declared first: its X connection outlives the server
    if (!desktop.Open(
            screen, input,
            [&window](const std::string& text) {
                if (window != nullptr) window->SetStatusText(text);
            },
            std::cout)) {
        return StartupFailure(desktop.Error());
    }
    CQtServerWindow server(configDirectory, desktop.TakeScreen(), desktop.TakeInjector());
    window = &server;
    InstallQuitOnSignals([] { QApplication::quit(); });
    // A served display that goes away ends the program in order, its settings saved.
    std::unique_ptr<CDisplayWatch> watch;
    if (CX11Display* x11 = desktop.XDisplay()) {
        watch = std::make_unique<CDisplayWatch>(*x11, [] {
            SayDisplayGone();
            QApplication::exit(1);
        });
    }
    if (CMutterSession* gnome = desktop.GnomeSession()) {
        gnome->SetGoneCallback([](const std::string& text) {
            std::cerr << kProgramName << ": " << text << "\n";
            QApplication::exit(1);
        });
    }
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
