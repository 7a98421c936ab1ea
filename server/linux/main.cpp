// LumivoServer on Linux: the window on $DISPLAY, the headless server and the password tool.
#include <QCoreApplication>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "common/config_dir.h"
#include "common/password_text.h"
#include "common/printable_line.h"
#include "platform/qt/qt_signal_quit.h"
#include "platform/x11/x11_answer_watch.h"
#include "server/config_file.h"
#include "server/linux/desktop_gone_watch.h"
#include "server/linux/headless_server.h"
#include "server/linux/served_desktop.h"
#include "server/linux/windowed_server.h"
#include "server/run_settings.h"

namespace {

using namespace lumivo;

// A dotted IPv4 address that keeps the headless server's listener to that one local address
// (make run's demo uses 127.0.0.1); unset, the server listens on every local address.
constexpr const char* kListenAddressVariable = "LUMIVO_LISTEN_ADDRESS";

constexpr const char* kUsage =
    "usage: LumivoServer [--screen x11|wayland|gnome|FILE.png]\n"
    "                    [--input xtest|wayland|mutter|log]\n"
    "       LumivoServer --headless [--screen x11|wayland|gnome|FILE.png]\n"
    "                    [--input xtest|wayland|mutter|log] [--port N]\n"
    "                    [--frame-interval MS] [--block-size N] [--max-blocks N]\n"
    "                    [--jpeg QUALITY | --png] [--require-encryption]\n"
    "       LumivoServer --store-password   (reads the password from standard input)\n"
    "       LumivoServer --help | -h | --version\n";

constexpr const char* kHelp =
    "Serves this desktop to LumivoMobile. Without --headless it opens its window on $DISPLAY.\n"
    "\n"
    "  --headless           no window; every status text is printed as one line, until\n"
    "                       SIGINT or SIGTERM\n"
    "  --screen KIND        what to serve: x11 (the X display $DISPLAY), wayland\n"
    "                       (the wlroots compositor $WAYLAND_DISPLAY), gnome (the\n"
    "                       GNOME desktop on this session bus) or a PNG file; by\n"
    "                       default the desktop of the session\n"
    "  --input KIND         how the client's pointer and keys are replayed; by default\n"
    "                       the served desktop's own way: xtest (XTest), wayland (the\n"
    "                       compositor's virtual pointer and keyboard) or mutter\n"
    "                       (GNOME's remote desktop, with the GNOME screen only);\n"
    "                       log prints each event as one line instead, with any screen\n"
    "  --store-password     store the password read from standard input (UTF-8, 1 to 63\n"
    "                       bytes) in svconfig.cfg and exit\n"
    "  -h, --help           show this help and exit\n"
    "  --version            show the program's version and exit\n"
    "\n"
    "For this run of the headless server only (svconfig.cfg keeps its values):\n"
    "  --port N             listen on TCP port N (1 to 65535)\n"
    "  --frame-interval MS  milliseconds between change-detection passes (1 to 1000)\n"
    "  --block-size N       block side in pixels (4 to 160)\n"
    "  --max-blocks N       blocks sent per pass at most (1 to 4096)\n"
    "  --jpeg QUALITY       send blocks as JPEG of this quality (0 to 100)\n"
    "  --png                send blocks as PNG\n"
    "  --require-encryption refuse logins that do not come over an encrypted connection\n"
    "\n"
    "Encrypted connections (TLS) are always served on the same port; the server's\n"
    "certificate fingerprint is printed at start so that clients can compare it.\n"
    "Settings live in $XDG_CONFIG_HOME/lumivo (by default ~/.config/lumivo).\n";

struct Options {
    bool headless = false;
    bool storePassword = false;
    bool help = false;
    bool version = false;
    bool runSettingsGiven = false;
    std::string screen;  // default: the desktop of the session
    std::string input;   // default: the screen's own input, log with a picture file
    ServerRunSettings runSettings;
};

// Says what is wrong with the command line, followed by the usage, on standard error.
bool Refuse(const std::string& text) {
    std::cerr << "LumivoServer: " << PrintableLine(text) << "\n" << kUsage;
    return false;
}

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool takesValue = arg == "--screen" || arg == "--input" || IsRunSettingOption(arg);
        if (takesValue && i + 1 >= argc) return Refuse("option " + arg + " needs a value");
        if (arg == "--headless") {
            options.headless = true;
        } else if (arg == "--store-password") {
            options.storePassword = true;
        } else if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--version") {
            options.version = true;
        } else if (arg == "--screen" || arg == "--input") {
            (arg == "--screen" ? options.screen : options.input) = argv[++i];
        } else if (arg == "--require-encryption") {
            options.runSettings.requireEncryption = true;
            options.runSettingsGiven = true;
        } else if (arg == "--png") {
            options.runSettings.useJpeg = false;
            options.runSettingsGiven = true;
        } else if (IsRunSettingOption(arg)) {
            const std::string problem = TakeRunSetting(options.runSettings, arg, argv[++i]);
            if (!problem.empty()) return Refuse(problem);
            options.runSettingsGiven = true;
        } else {
            return Refuse("unknown option " + arg);
        }
    }
    if (options.runSettingsGiven && !options.headless && !options.help && !options.version) {
        return Refuse(
            "--port, --frame-interval, --block-size, --max-blocks, --jpeg, --png and "
            "--require-encryption "
            "are for --headless; the window sets them with Apply");
    }
    return true;
}

// The listen address from the environment; false with a message when it is set but no address.
bool ListenAddressFromEnvironment(uint32_t& address) {
    address = QtStreamSocket::kAnyAddress;
    const char* text = std::getenv(kListenAddressVariable);
    if (text == nullptr || *text == '\0') return true;
    const std::optional<uint32_t> parsed = ParseIPv4Address(text);
    if (!parsed) {
        std::cerr << "LumivoServer: " << kListenAddressVariable << " is no IPv4 address: \""
                  << PrintableLine(text) << "\"\n";
        return false;
    }
    address = *parsed;
    return true;
}

// Reads one line from standard input and stores it as the password in svconfig.cfg.
int StorePassword(const std::string& configDirectory) {
    if (!EnsureDirectory(configDirectory)) {
        std::cerr << "LumivoServer: cannot create " << configDirectory << "\n";
        return 1;
    }
    std::string password;
    std::getline(std::cin, password);
    if (!password.empty() && password.back() == '\r') password.pop_back();
    if (password.empty()) {
        std::cerr << "LumivoServer: the password is empty; nothing stored (a server without a "
                     "password refuses every login)\n";
        return 1;
    }
    const std::string problem = PasswordTextProblem(password);
    if (!problem.empty()) {
        std::cerr << "LumivoServer: " << problem << " Nothing stored.\n";
        return 1;
    }
    CFileSlots files(configDirectory);
    ServerConfig config;
    const std::string note = LoadServerConfig(config, files);
    if (!note.empty()) std::cerr << "LumivoServer: " << note << "\n";
    config.SetPassword(password);
    SaveServerConfig(config, files);
    ServerConfig check;
    LoadServerConfig(check, files);
    if (check.PasswordText() != password) {
        std::cerr << "LumivoServer: cannot write " << files.PathOf(kServerConfigFileName) << "\n";
        return 1;
    }
    std::cout << "Password stored in " << files.PathOf(kServerConfigFileName) << "." << std::endl;
    return 0;
}

// A watch on whether the display answers, over the connection display holds, with the quit
// signals shortening its patience; null without a display or when the watch cannot start.
std::unique_ptr<CX11AnswerWatch> WatchAnswers(CX11Display* display) {
    if (display == nullptr || !display->IsOpen()) return nullptr;
    auto answers = std::make_unique<CX11AnswerWatch>(display->Name());
    if (!answers->IsWatching()) {
        std::cerr << "LumivoServer: cannot watch whether the X display answers\n";
        return nullptr;
    }
    answers->Watch(display->ConnectionFd());
    SetQuitSignalHook(&CX11AnswerWatch::NoteQuitRequested);
    return answers;
}

}  // namespace

int main(int argc, char** argv) {
    // A settings save past a file-size limit fails like any other, and the program goes on.
    lumivo::IgnoreFileSizeSignal();
    Options options;
    if (!ParseOptions(argc, argv, options)) return 2;
    if (options.help) {
        std::cout << kUsage << "\n" << kHelp;
        return 0;
    }
    if (options.version) {
        std::cout << "LumivoServer " << LUMIVO_VERSION << "\n";
        return 0;
    }
    const std::string configDirectory = DefaultConfigDirectory();
    if (options.storePassword) return StorePassword(configDirectory);
    if (!options.headless) {
        return RunWindowedServer(argc, argv, configDirectory, options.screen, options.input);
    }
    uint32_t listenAddress = QtStreamSocket::kAnyAddress;
    if (!ListenAddressFromEnvironment(listenAddress)) return 2;
    if (!EnsureDirectory(configDirectory)) {
        std::cerr << "LumivoServer: cannot create " << configDirectory << "\n";
        return 1;
    }

    QCoreApplication app(argc, argv);
    CLineStatusOutput screenStatus(std::cout);
    CServedDesktop desktop;  // declared first: its connections outlive the server
    if (!desktop.Open(
            options.screen, options.input,
            [&screenStatus](const std::string& text) { screenStatus.SetStatusText(text); },
            std::cout)) {
        std::cerr << "LumivoServer: " << desktop.Error() << "\n";
        return 1;
    }
    // Declared before the server: a display that stops answering while the server's parts let go
    // of it at the end must not hold the program.
    std::unique_ptr<CX11AnswerWatch> answers = WatchAnswers(desktop.XDisplay());
    CHeadlessServer server(configDirectory, desktop.TakeScreen(), desktop.TakeInjector(), std::cout,
                           options.runSettings, listenAddress);
    bool ended = false;
    const auto end = [&](int status) {
        if (ended) return;
        ended = true;
        server.Shutdown();
        QCoreApplication::exit(status);
    };
    InstallQuitOnSignals([&] { end(0); });
    // A display, compositor or session bus that goes away, or an X display that stops
    // answering, ends the server in order, its settings saved; after a quit signal its end is
    // only part of that quit.
    CDesktopGoneWatch gone(desktop, [&](const std::string& text) {
        if (QuitSignalArrived()) return end(0);
        if (answers) answers->ReportOutcome();
        if (!ended) screenStatus.SetStatusText(text);
        end(1);
    });
    if (!desktop.Description().empty()) screenStatus.SetStatusText(desktop.Description());
    server.Start();
    return QCoreApplication::exec();
}
