// LumivoServer on Linux: the window on $DISPLAY, the headless server and the password tool.
#include <QCoreApplication>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "common/config_dir.h"
#include "common/printable_line.h"
#include "platform/qt/qt_signal_quit.h"
#include "server/config_file.h"
#include "server/linux/display_watch.h"
#include "server/linux/headless_server.h"
#include "server/linux/served_desktop.h"
#include "server/linux/windowed_server.h"

namespace {

using namespace lumivo;

// A dotted IPv4 address that keeps the headless server's listener to that one local address
// (make run's demo uses 127.0.0.1); unset, the server listens on every local address.
constexpr const char* kListenAddressVariable = "LUMIVO_LISTEN_ADDRESS";

constexpr const char* kUsage =
    "usage: LumivoServer --headless [--screen x11|FILE.png] [--input xtest|log]\n"
    "       LumivoServer --store-password   (reads the password from standard input)\n";

struct Options {
    bool headless = false;
    bool storePassword = false;
    std::string screen = "x11";
    std::string input;  // default: xtest on the real screen, log with a picture file
};

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--headless") {
            options.headless = true;
        } else if (arg == "--store-password") {
            options.storePassword = true;
        } else if ((arg == "--screen" || arg == "--input") && i + 1 < argc) {
            (arg == "--screen" ? options.screen : options.input) = argv[++i];
        } else {
            std::cerr << "LumivoServer: unknown option " << PrintableLine(arg) << "\n" << kUsage;
            return false;
        }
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
    if (password.size() > kPasswordFieldSize - 1) {
        std::cerr << "LumivoServer: a password has at most " << kPasswordFieldSize - 1
                  << " characters\n";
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

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) return 2;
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
    CServedDesktop desktop;  // declared first: its X connection outlives the server
    if (!desktop.Open(
            options.screen, options.input,
            [&screenStatus](const std::string& text) { screenStatus.SetStatusText(text); },
            std::cout)) {
        std::cerr << "LumivoServer: " << desktop.Error() << "\n";
        return 1;
    }
    CHeadlessServer server(configDirectory, desktop.TakeScreen(), desktop.TakeInjector(), std::cout,
                           listenAddress);
    InstallQuitOnSignals([&] {
        server.Shutdown();
        QCoreApplication::quit();
    });
    // A display that goes away ends the server in order, its settings saved.
    std::unique_ptr<CDisplayWatch> watch;
    if (CX11Display* display = desktop.XDisplay()) {
        watch = std::make_unique<CDisplayWatch>(*display, [&, name = display->Name()] {
            screenStatus.SetStatusText("The X display " + name + " has gone away.");
            server.Shutdown();
            QCoreApplication::exit(1);
        });
    }
    if (!desktop.Description().empty()) screenStatus.SetStatusText(desktop.Description());
    server.Start();
    return QCoreApplication::exec();
}
