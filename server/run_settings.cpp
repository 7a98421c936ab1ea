#include "server/run_settings.h"

#include <array>

#include "common/number_text.h"
#include "server/server_session.h"

namespace lumivo {
namespace {

struct RunOption {
    std::string_view name;
    SettingRange range;
    std::optional<int32_t> ServerRunSettings::*field;
};

constexpr SettingRange kListenPortRange{kPortRange.min, CServerSession::kMaxListenPort};

const std::array<RunOption, 5> kRunOptions{{
    {"--port", kListenPortRange, &ServerRunSettings::port},
    {"--frame-interval", kFrameIntervalRange, &ServerRunSettings::frameInterval},
    {"--block-size", kBlockSizeRange, &ServerRunSettings::blockSize},
    {"--max-blocks", kMaxBlocksRange, &ServerRunSettings::maxBlocksPerFrame},
    {"--jpeg", kJpegQualityRange, &ServerRunSettings::jpegQuality},
}};

const RunOption* FindRunOption(std::string_view option) {
    for (const RunOption& entry : kRunOptions) {
        if (entry.name == option) return &entry;
    }
    return nullptr;
}

}  // namespace

bool IsRunSettingOption(std::string_view option) {
    return FindRunOption(option) != nullptr;
}

std::string TakeRunSetting(ServerRunSettings& settings, std::string_view option,
                           std::string_view value) {
    const RunOption* entry = FindRunOption(option);
    if (entry == nullptr) return "unknown option " + std::string(option);
    const std::optional<int32_t> number = ParseWholeNumberText(value);
    if (!number || !entry->range.Holds(*number)) {
        return std::string(option) + " takes a whole number from " +
               std::to_string(entry->range.min) + " to " + std::to_string(entry->range.max) +
               ", not \"" + std::string(value.substr(0, 40)) + "\"";
    }
    settings.*(entry->field) = *number;
    if (entry->field == &ServerRunSettings::jpegQuality) settings.useJpeg = true;
    return {};
}

void ApplyRunSettings(const ServerRunSettings& settings, ServerConfig& config) {
    if (settings.port) config.port = *settings.port;
    if (settings.frameInterval) {
        config.frameInterval = *settings.frameInterval;
        config.resendHoldoff = 2 * config.frameInterval;  // derived as at load
    }
    if (settings.blockSize) config.blockSize = *settings.blockSize;
    if (settings.maxBlocksPerFrame) config.maxBlocksPerFrame = *settings.maxBlocksPerFrame;
    if (settings.jpegQuality) config.jpegQuality = *settings.jpegQuality;
    if (settings.useJpeg) config.useJpeg = *settings.useJpeg ? 1 : 0;
    ClampServerConfigRanges(config);
}

}  // namespace lumivo
