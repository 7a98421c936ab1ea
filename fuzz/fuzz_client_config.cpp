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
#include "fuzz/fuzz_files.h"

using namespace lumivo;
using namespace lumivo::fuzzing;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& dir = RunDirectory("lumivo-fuzz-clconfig");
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
