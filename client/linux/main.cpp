// LumivoMobile on Linux: the windowed client, the headless client and the settings store.
#include <QApplication>
#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>

#include "client/client_config.h"
#include "client/connect_dialog.h"
#include "client/linux/headless_client.h"
#include "client/linux/windowed_client.h"
#include "common/config_dir.h"
#include "common/number_text.h"
#include "common/password_text.h"
#include "common/printable_line.h"

namespace {

constexpr const char* kUsage =
    "usage: LumivoMobile [--orientation portrait|landscape] [--connect] [--encrypt]\n"
    "       LumivoMobile --headless [--orientation portrait|landscape] [--snapshot FILE.png]\n"
    "                    [--encrypt]\n"
    "       LumivoMobile --store-settings   (reads address, port and password, one per line)\n"
    "       LumivoMobile --help | -h | --version\n";

constexpr const char* kHelp =
    "Shows a LumivoServer's desktop in a device-sized view. Without --headless it opens the\n"
    "connect dialog.\n"
    "\n"
    "  --orientation portrait|landscape  how the emulated device is held (default portrait)\n"
    "  --connect            press Connect at once with the stored settings\n"
    "  --headless           no window: connect at once with the stored settings, print every\n"
    "                       message as one line, read commands on standard input (tap X Y,\n"
    "                       down/move/up X Y, key VK, dpad DIR, orientation, quit)\n"
    "  --snapshot FILE.png  (headless) write the view to FILE.png on every repaint\n"
    "  --encrypt            connect with TLS (the \"Encrypt\" check box); the server's\n"
    "                       certificate is kept in clknown.txt at the first connection and\n"
    "                       must stay the same; a server kept there is always encrypted\n"
    "  --store-settings     store address, port (1 to 65535) and password (UTF-8, 1 to 63\n"
    "                       bytes) read from standard input in clconfig.cfg and exit\n"
    "  -h, --help           show this help and exit\n"
    "  --version            show the program's version and exit\n"
    "\n"
    "Settings live in $XDG_CONFIG_HOME/lumivo (by default ~/.config/lumivo).\n";

// Says what is wrong with the command line, followed by the usage, on standard error.
int Refuse(const std::string& text) {
    std::fprintf(stderr, "LumivoMobile: %s\n%s", lumivo::PrintableLine(text).c_str(), kUsage);
    return 2;
}

// Whether Qt has somewhere to open windows; without, it would end the program on its own.
bool HasDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return true;
    }
    return false;
}

bool ReadLine(std::string& line) {
    if (!std::getline(std::cin, line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

// Reads address, port and password from standard input into clconfig.cfg, keeping the rest
// of the stored record (the saved view).
int StoreSettings() {
    std::string address, port, password;
    if (!ReadLine(address) || !ReadLine(port) || !ReadLine(password)) {
        std::fprintf(stderr, "LumivoMobile: expected three lines: address, port, password\n");
        return 1;
    }
    const std::string dir = lumivo::DefaultConfigDirectory();
    if (dir.empty() || !lumivo::EnsureDirectory(dir)) {
        std::fprintf(stderr,
                     "LumivoMobile: no configuration directory (set HOME or XDG_CONFIG_HOME)\n");
        return 1;
    }
    const std::optional<int32_t> portNumber = lumivo::ParseWholeNumberText(port);
    if (!portNumber || *portNumber < 1 || *portNumber > 65535) {
        std::fprintf(stderr,
                     "LumivoMobile: the port is a number from 1 to 65535, not \"%s\"; "
                     "nothing stored\n",
                     lumivo::PrintableLine(port.substr(0, 40)).c_str());
        return 1;
    }
    if (password.empty()) {
        std::fprintf(stderr, "LumivoMobile: You must enter a password. Nothing stored.\n");
        return 1;
    }
    const std::string problem = lumivo::PasswordTextProblem(password);
    if (!problem.empty()) {
        std::fprintf(stderr, "LumivoMobile: %s Nothing stored.\n", problem.c_str());
        return 1;
    }
    lumivo::ClientConfig config;
    const std::string note = lumivo::LoadClientConfig(config, dir);
    if (!note.empty()) std::fprintf(stderr, "LumivoMobile: %s\n", note.c_str());
    config.SetAddress(address);
    config.port = *portNumber;
    config.SetPassword(password);
    lumivo::SaveClientConfig(config, dir);
    lumivo::ClientConfig stored;
    lumivo::LoadClientConfig(stored, dir);
    if (stored.AddressText() != config.AddressText() || stored.port != config.port ||
        stored.PasswordText() != config.PasswordText()) {
        std::fprintf(stderr, "LumivoMobile: cannot write %s\n",
                     lumivo::ClientConfigPath(dir).c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // A settings save past a file-size limit fails like any other, and the program goes on.
    lumivo::IgnoreFileSizeSignal();
    bool headless = false;
    bool store = false;
    bool connectAtOnce = false;
    bool help = false;
    bool version = false;
    lumivo::HeadlessOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--orientation" || arg == "--snapshot") && i + 1 >= argc) {
            return Refuse("option " + arg + " needs a value");
        }
        if (arg == "--help" || arg == "-h") {
            help = true;
        } else if (arg == "--version") {
            version = true;
        } else if (arg == "--headless") {
            headless = true;
        } else if (arg == "--encrypt") {
            options.encrypt = true;
        } else if (arg == "--connect") {
            connectAtOnce = true;
        } else if (arg == "--store-settings") {
            store = true;
        } else if (arg == "--orientation") {
            const std::string value = argv[++i];
            if (value != "portrait" && value != "landscape") {
                return Refuse("--orientation takes portrait or landscape, not \"" + value + "\"");
            }
            options.portrait = value == "portrait";
        } else if (arg == "--snapshot") {
            options.snapshotPath = argv[++i];
        } else {
            return Refuse("unknown option " + arg);
        }
    }
    if (help) {
        std::printf("%s\n%s", kUsage, kHelp);
        return 0;
    }
    if (version) {
        std::printf("LumivoMobile %s\n", LUMIVO_VERSION);
        return 0;
    }
    if (store) return StoreSettings();
    if (!headless) {
        if (!HasDisplay()) {
            std::fprintf(stderr,
                         "LumivoMobile: no display for the windows (DISPLAY is not set); use "
                         "--headless\n%s",
                         kUsage);
            return 2;
        }
        QApplication app(argc, argv);
        lumivo::WindowedOptions windowed;
        windowed.portrait = options.portrait;
        windowed.connectAtOnce = connectAtOnce;
        windowed.encrypt = options.encrypt;
        return lumivo::RunWindowedClient(windowed);
    }
    QCoreApplication app(argc, argv);
    return lumivo::RunHeadlessClient(options);
}
