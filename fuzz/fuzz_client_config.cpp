// Fuzz target: arbitrary bytes as the client's clconfig.cfg, through the loader. Whatever the
// file holds, both texts end within their fields, a file the loader refuses is replaced by the
// defaults, an accepted one is left alone, and saving and loading again gives the same settings.
//
// Input: the whole content of clconfig.cfg.
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "client/client_config.h"
#include "common/config_dir.h"

namespace {

using namespace lumivo;

// One program directory for the whole run, so that the files stay out of the real one.
const std::string& ProgramDirectory() {
    static const std::string dir = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "lumivo-fuzz-clconfig-XXXXXX").string();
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

bool SameBytes(const std::vector<uint8_t>& file, const std::array<uint8_t, kClientConfigSize>& r) {
    return file.size() == r.size() && std::equal(file.begin(), file.end(), r.begin());
}

void Check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& dir = ProgramDirectory();
    if (dir.empty()) return 0;
    const std::string path = ClientConfigPath(dir);
    if (!WriteFileOwnerOnly(path, data, size)) return 0;

    ClientConfig config;
    LoadClientConfig(config, dir);
    Check(config.magic == kClientConfigMagic);
    Check(config.address[kClientTextFieldSize - 1] == 0 &&
          config.password[kClientTextFieldSize - 1] == 0);
    Check(config.AddressText().size() < kClientTextFieldSize &&
          config.PasswordText().size() < kClientTextFieldSize);

    const bool taken = size >= static_cast<size_t>(kClientConfigSize) &&
                       DeserializeClientConfig(data).magic == kClientConfigMagic;
    const std::vector<uint8_t> after = FileContent(path);
    if (taken) {
        // Only the first 168 bytes count; apart from the texts' last bytes they come through
        // unchanged, and the file (a longer one too) is not rewritten by the load.
        ClientConfig expected = DeserializeClientConfig(data);
        expected.address[kClientTextFieldSize - 1] = 0;
        expected.password[kClientTextFieldSize - 1] = 0;
        Check(SerializeClientConfig(config) == SerializeClientConfig(expected));
        Check(after.size() == size && std::equal(after.begin(), after.end(), data));
    } else {
        // Refused: the defaults, written over the file at once.
        const auto defaults = SerializeClientConfig(MakeDefaultClientConfig());
        Check(SerializeClientConfig(config) == defaults);
        Check(SameBytes(after, defaults));
    }

    // The texts survive being typed in again; saved and loaded again: the same settings.
    ClientConfig retyped = config;
    retyped.SetAddress(config.AddressText());
    retyped.SetPassword(config.PasswordText());
    Check(retyped.AddressText() == config.AddressText() &&
          retyped.PasswordText() == config.PasswordText());
    const auto saved = SerializeClientConfig(config);
    SaveClientConfig(config, dir);
    Check(SameBytes(FileContent(path), saved));
    ClientConfig reloaded;
    LoadClientConfig(reloaded, dir);
    Check(SerializeClientConfig(reloaded) == saved);
    return 0;
}
