// Settings of the server's window given for one run only (the headless server's command line):
// taken from option texts with the ranges the window's Apply brings them into, laid over the
// loaded settings for the run, and never stored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "server/server_config.h"

namespace lumivo {

struct ServerRunSettings {
    std::optional<int32_t> port;
    std::optional<int32_t> frameInterval;
    std::optional<int32_t> blockSize;
    std::optional<int32_t> maxBlocksPerFrame;
    std::optional<int32_t> jpegQuality;  // with useJpeg: --jpeg QUALITY
    std::optional<bool> useJpeg;         // false: --png
    bool requireEncryption = false;      // --require-encryption (the stored setting or this)
};

// Whether option is one of the run settings' options that take a value (--port,
// --frame-interval, --block-size, --max-blocks, --jpeg).
[[nodiscard]] bool IsRunSettingOption(std::string_view option);

// Takes the value text of such an option into settings. The value must be a whole number in the
// setting's range (a port from 1 to 65535, which a listener can use). Returns why it was
// refused, as a sentence naming the option and the range; empty when taken.
[[nodiscard]] std::string TakeRunSetting(ServerRunSettings& settings, std::string_view option,
                                         std::string_view value);

// Lays the given settings over config; the others keep their values.
void ApplyRunSettings(const ServerRunSettings& settings, ServerConfig& config);

}  // namespace lumivo
