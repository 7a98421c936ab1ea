// The server's settings record: 100 bytes, fields in file order, with defaults and ranges.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/password_scramble.h"

namespace lumivo {

struct ServerConfig {
    int32_t magic = 0;              // offset 0: format marker, kServerConfigMagic
    int32_t blockSize = 0;          // offset 4: block side in pixels, 4..160
    int32_t frameInterval = 0;      // offset 8: ms between change-detection passes, 1..1000
    int32_t maxBlocksPerFrame = 0;  // offset 12: block budget of one pass, 1..4096
    int32_t resendHoldoff = 0;      // offset 16: ms a sent block waits; 2 x frameInterval at load
    int32_t useJpeg = 0;            // offset 20: 1 JPEG, 0 PNG
    int32_t jpegQuality = 0;        // offset 24: 0..100
    int32_t port = 0;               // offset 28: listener port, 1..1073741824
    int32_t trayIcon = 0;           // offset 32: 1 show the tray icon and start hidden
    std::array<uint8_t, kPasswordFieldSize> password{};  // offset 36: zero-terminated text

    // The password as text, up to its first zero (at most 63 characters).
    [[nodiscard]] std::string_view PasswordText() const;
    // Stores text (cut to 63 characters), zero-filling the rest of the field.
    void SetPassword(std::string_view text);
};

inline constexpr int kServerConfigSize = 100;

// The inclusive range of a ranged setting, as loading and Apply bring values into it.
struct SettingRange {
    int32_t min;
    int32_t max;
    [[nodiscard]] constexpr bool Holds(int32_t value) const { return value >= min && value <= max; }
};
inline constexpr SettingRange kBlockSizeRange{4, 160};
inline constexpr SettingRange kFrameIntervalRange{1, 1000};
inline constexpr SettingRange kMaxBlocksRange{1, 4096};
inline constexpr SettingRange kJpegQualityRange{0, 100};
inline constexpr SettingRange kPortRange{1, 1073741824};
inline constexpr int32_t kServerConfigMagic = 1331;

// The defaults: all zero, then the default values, an empty password and the derived hold-off.
ServerConfig MakeDefaultServerConfig();
// Brings every ranged value into its range (below: lower bound, above: upper bound) and zeroes
// password byte 63; resendHoldoff stays as it is (settings applied in the window).
void ClampServerConfigRanges(ServerConfig& config);
// ClampServerConfigRanges, then derives resendHoldoff from frameInterval (a loaded record).
void ClampServerConfig(ServerConfig& config);

// The 100-byte stored form: integers little-endian, password scrambled.
std::array<uint8_t, kServerConfigSize> SerializeServerConfig(const ServerConfig& config);
// Reads the stored form back, unscrambling the password; no range checks.
ServerConfig DeserializeServerConfig(const uint8_t* bytes);

}  // namespace lumivo
