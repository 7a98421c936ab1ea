// LumivoServer on Linux: the headless server and the password tool.
#include <QCoreApplication>

#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include "common/config_dir.h"
#include "common/printable_line.h"
#include "platform/qt/qt_signal_quit.h"
#include "server/config_file.h"
#include "server/linux/headless_server.h"
#include "server/log_injector.h"
#include "server/png_file_screen.h"

namespace {

using namespace lumivo;

constexpr const char* kUsage =
    "usage: LumivoServer --headless --screen FILE.png [--input log]\n"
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
        std::cerr << "LumivoServer: the server window is not part of this build yet; "
                     "run it with --headless\n"
                  << kUsage;
        return 2;
    }
    if (options.screen == "x11") {
        std::cerr << "LumivoServer: capture of the X11 screen is not part of this build yet; "
                     "serve a picture with --screen FILE.png\n";
        return 2;
    }
    if (options.input.empty()) options.input = "log";
    if (options.input != "log") {
        std::cerr << "LumivoServer: input injection '" << options.input
                  << "' is not part of this build yet; use --input log\n";
        return 2;
    }
    if (!EnsureDirectory(configDirectory)) {
        std::cerr << "LumivoServer: cannot create " << configDirectory << "\n";
        return 1;
    }

    QCoreApplication app(argc, argv);
    CLineStatusOutput screenStatus(std::cout);
    auto screen = std::make_unique<CPngFileScreen>(
        options.screen,
        [&screenStatus](const std::string& text) { screenStatus.SetStatusText(text); });
    auto injector = std::make_unique<CLogInjector>(std::cout);
    CHeadlessServer server(configDirectory, std::move(screen), std::move(injector), std::cout);
    InstallQuitOnSignals([&] {
        server.Shutdown();
        QCoreApplication::quit();
    });
    server.Start();
    return QCoreApplication::exec();
}
