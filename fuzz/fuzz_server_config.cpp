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
#include "fuzz/fuzz_files.h"
#include "server/config_file.h"
#include "server/server_config.h"

namespace {

using namespace lumivo;
using namespace lumivo::fuzzing;

bool InRanges(const ServerConfig& c) {
    return c.magic == kServerConfigMagic && c.blockSize >= 4 && c.blockSize <= 160 &&
           c.frameInterval >= 1 && c.frameInterval <= 1000 && c.maxBlocksPerFrame >= 1 &&
           c.maxBlocksPerFrame <= 4096 && c.jpegQuality >= 0 && c.jpegQuality <= 100 &&
           c.port >= 1 && c.port <= 1073741824 && c.resendHoldoff == 2 * c.frameInterval &&
           c.password[kPasswordFieldSize - 1] == 0 && c.PasswordText().size() < kPasswordFieldSize;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& dir = RunDirectory("lumivo-fuzz-svconfig");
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
