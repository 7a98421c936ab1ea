// Fuzz target: arbitrary bytes as the server's svconfig.cfg, through the file slots and the
// loader. Whatever the file holds, the loaded settings lie in their ranges, a file the loader
// refuses is replaced by the defaults, and saving and loading again gives the same settings.
//
// Input: the whole content of svconfig.cfg.
#include <stdlib.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/config_dir.h"
#include "server/config_file.h"
#include "server/server_config.h"

namespace {

using namespace lumivo;

// One program directory for the whole run, so that the files stay out of the real one.
const std::string& ProgramDirectory() {
    static const std::string dir = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "lumivo-fuzz-svconfig-XXXXXX").string();
        const char* made = mkdtemp(pattern.data());
        return std::string(made ? made : "");
    }();
    return dir;
}

std::vector<uint8_t> FileContent(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
}

bool SameBytes(const std::vector<uint8_t>& file, const std::array<uint8_t, kServerConfigSize>& r) {
    return file.size() == r.size() && std::equal(file.begin(), file.end(), r.begin());
}

bool InRanges(const ServerConfig& c) {
    return c.magic == kServerConfigMagic && c.blockSize >= 4 && c.blockSize <= 160 &&
           c.frameInterval >= 1 && c.frameInterval <= 1000 && c.maxBlocksPerFrame >= 1 &&
           c.maxBlocksPerFrame <= 4096 && c.jpegQuality >= 0 && c.jpegQuality <= 100 &&
           c.port >= 1 && c.port <= 1073741824 && c.resendHoldoff == 2 * c.frameInterval &&
           c.password[kPasswordFieldSize - 1] == 0 && c.PasswordText().size() < kPasswordFieldSize;
}

void Check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& dir = ProgramDirectory();
    if (dir.empty()) return 0;
    const std::string path = dir + "/" + kServerConfigFileName;
    if (!WriteFileOwnerOnly(path, data, size)) return 0;

    CFileSlots files(dir);
    ServerConfig config;
    LoadServerConfig(config, files);
    Check(InRanges(config));

    const bool taken = size == static_cast<size_t>(kServerConfigSize) &&
                       DeserializeServerConfig(data).magic == kServerConfigMagic;
    const std::vector<uint8_t> after = FileContent(path);
    if (taken) {
        // The stored values that have no range come through as they are; the file is left alone.
        const ServerConfig stored = DeserializeServerConfig(data);
        Check(config.useJpeg == stored.useJpeg && config.trayIcon == stored.trayIcon);
        Check(std::memcmp(config.password.data(), stored.password.data(), kPasswordFieldSize - 1) ==
              0);
        Check(after.size() == size && std::equal(after.begin(), after.end(), data));
    } else {
        // Refused: the defaults, written over the file at once.
        const auto defaults = SerializeServerConfig(MakeDefaultServerConfig());
        Check(SerializeServerConfig(config) == defaults);
        Check(SameBytes(after, defaults));
    }

    // Saved and loaded again (through fresh slots, as at the next start): the same settings.
    const auto saved = SerializeServerConfig(config);
    SaveServerConfig(config, files);
    Check(SameBytes(FileContent(path), saved));
    CFileSlots nextStart(dir);
    ServerConfig reloaded;
    LoadServerConfig(reloaded, nextStart);
    Check(SerializeServerConfig(reloaded) == saved);
    return 0;
}
