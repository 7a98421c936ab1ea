// LumivoMobile on Linux: the windowed client, the headless client and the settings store.
#include <QApplication>
#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "client/client_config.h"
#include "client/connect_dialog.h"
#include "common/number_text.h"
#include "client/linux/headless_client.h"
#include "client/linux/windowed_client.h"
#include "common/config_dir.h"

namespace {

constexpr const char* kUsage =
    "usage: LumivoMobile [--orientation portrait|landscape] [--connect]\n"
    "       LumivoMobile --headless [--orientation portrait|landscape] [--snapshot FILE.png]\n"
    "       LumivoMobile --store-settings   (reads address, port and password, one per line)\n";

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
    lumivo::ClientConfig config;
    const std::string note = lumivo::LoadClientConfig(config, dir);
    if (!note.empty()) std::fprintf(stderr, "LumivoMobile: %s\n", note.c_str());
    config.SetAddress(address);
    config.port = lumivo::ConvertNumberText(port);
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
    bool headless = false;
    bool store = false;
    bool connectAtOnce = false;
    lumivo::HeadlessOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--headless") {
            headless = true;
        } else if (arg == "--connect") {
            connectAtOnce = true;
        } else if (arg == "--store-settings") {
            store = true;
        } else if (arg == "--orientation") {
            const char* value = i + 1 < argc ? argv[++i] : nullptr;
            if (value == nullptr ||
                (std::strcmp(value, "portrait") != 0 && std::strcmp(value, "landscape") != 0)) {
                std::fprintf(
                    stderr, "LumivoMobile: --orientation takes portrait or landscape%s%s%s\n%s",
                    value ? ", not \"" : "", value ? value : "", value ? "\"" : "", kUsage);
                return 2;
            }
            options.portrait = std::strcmp(value, "portrait") == 0;
        } else if (arg == "--snapshot" && i + 1 < argc) {
            options.snapshotPath = argv[++i];
        } else {
            std::fprintf(stderr, "LumivoMobile: unknown option %s\n%s", arg.c_str(), kUsage);
            return 2;
        }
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
        return lumivo::RunWindowedClient(windowed);
    }
    QCoreApplication app(argc, argv);
    return lumivo::RunHeadlessClient(options);
}
