// The client's settings record `ClientConfig` and its file `clconfig.cfg`: what the user typed
// into the connect dialog (address, port, password) and the view of the last session.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/password_scramble.h"

namespace lumivo {

inline constexpr int kClientConfigSize = 168;
inline constexpr int32_t kClientConfigMagic = 1333;
inline constexpr int kClientTextFieldSize = 64;  // address and password, zero-terminated
inline constexpr int32_t kDefaultClientPort = 21920;
inline constexpr const char* kDefaultClientAddress = "255.255.255.255";
inline constexpr const char* kClientConfigFileName = "clconfig.cfg";

static_assert(kClientTextFieldSize == kPasswordFieldSize);

struct ClientConfig {
    int32_t magic = 0;                                     // offset 0: format marker, 1333
    int32_t port = 0;                                      // offset 4: server's TCP port
    std::array<uint8_t, kClientTextFieldSize> address{};   // offset 8: server address text
    std::array<uint8_t, kClientTextFieldSize> password{};  // offset 72: password, plain in memory
    // The saved view (all zero: none saved).
    int32_t savedScreenWidth = 0;   // offset 136: server screen width of the saving session
    int32_t savedScreenHeight = 0;  // offset 140: server screen height of that session
    int32_t savedOriginX = 0;       // offset 144: region x, server pixels
    int32_t savedOriginY = 0;       // offset 148: region y
    int32_t savedRegionWidth = 0;   // offset 152: region width, server pixels
    int32_t savedRegionHeight = 0;  // offset 156: region height
    int32_t savedViewWidth = 0;     // offset 160: view width, client pixels
    int32_t savedViewHeight = 0;    // offset 164: view height

    // The address as text, up to its first zero (at most 63 characters).
    [[nodiscard]] std::string AddressText() const;
    // Stores text cut to 63 characters, zero-filling the rest of the field.
    void SetAddress(std::string_view text);
    // The password as text, up to its first zero (at most 63 characters).
    [[nodiscard]] std::string PasswordText() const;
    // Stores text cut to 63 characters, zero-filling the rest of the field.
    void SetPassword(std::string_view text);
    // Sets the eight saved-view fields to zero.
    void ClearSavedView();
};

// The defaults: all zero, then magic 1333, port 21920, address "255.255.255.255", an empty
// password and no saved view.
ClientConfig MakeDefaultClientConfig();

// The 168-byte stored form: integers little-endian, the password's first 43 bytes scrambled.
std::array<uint8_t, kClientConfigSize> SerializeClientConfig(const ClientConfig& config);
// Reads the stored form back, unscrambling the password; nothing is checked or corrected.
ClientConfig DeserializeClientConfig(const uint8_t* bytes);

// The path of clconfig.cfg in the program directory dir.
std::string ClientConfigPath(const std::string& dir);

// Fills config from dir's clconfig.cfg. A file of at least 168 bytes whose first 168 bytes carry
// magic 1333 is taken (byte 63 of address and password then forced to zero); a missing, short
// or foreign file gives the defaults, which are written over it at once. A short, foreign or
// unreadable file is kept as clconfig.cfg.bad (or .bad.1, .bad.2, ...) first, and temporary
// files that killed saves left beside it are removed (see RemoveLeftoverTemporaries); a refused
// file or directory (see file_trust.h) is left untouched. Returns the text for the message output,
// or an empty text when the file was taken or simply missing.
std::string LoadClientConfig(ClientConfig& config, const std::string& dir);
// Writes config as dir's clconfig.cfg (owner-only, 168 bytes, replacing the old file in one
// step). Writes nothing when magic is not 1333; a file that cannot be written or is refused is
// left alone, nothing is shown, and the diagnostic channel tells why.
void SaveClientConfig(const ClientConfig& config, const std::string& dir);

}  // namespace lumivo
