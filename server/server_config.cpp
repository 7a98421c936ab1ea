#include "server/server_config.h"

#include <algorithm>
#include <cstring>

#include "common/wire_io.h"

namespace lumivo {

namespace {

int32_t Clamp(int32_t value, SettingRange range) {
    return std::clamp(value, range.min, range.max);
}

constexpr int kPasswordOffset = 36;

}  // namespace

std::string_view ServerConfig::PasswordText() const {
    const auto* text = reinterpret_cast<const char*>(password.data());
    return std::string_view(text, strnlen(text, kPasswordFieldSize - 1));
}

void ServerConfig::SetPassword(std::string_view text) {
    password.fill(0);
    const size_t n = std::min(text.size(), size_t{kPasswordFieldSize - 1});
    std::memcpy(password.data(), text.data(), n);
}

ServerConfig MakeDefaultServerConfig() {
    ServerConfig c;  // every field zero, the password all zero bytes
    c.magic = kServerConfigMagic;
    c.blockSize = 96;
    c.frameInterval = 25;
    c.maxBlocksPerFrame = 1;
    c.useJpeg = 0;
    c.jpegQuality = 10;
    c.port = 21920;
    c.trayIcon = 0;
    c.resendHoldoff = 2 * c.frameInterval;
    return c;
}

void ClampServerConfigRanges(ServerConfig& c) {
    c.blockSize = Clamp(c.blockSize, kBlockSizeRange);
    c.frameInterval = Clamp(c.frameInterval, kFrameIntervalRange);
    c.maxBlocksPerFrame = Clamp(c.maxBlocksPerFrame, kMaxBlocksRange);
    c.jpegQuality = Clamp(c.jpegQuality, kJpegQualityRange);
    c.port = Clamp(c.port, kPortRange);
    c.password[kPasswordFieldSize - 1] = 0;
}

void ClampServerConfig(ServerConfig& c) {
    ClampServerConfigRanges(c);
    c.resendHoldoff = 2 * c.frameInterval;
}

std::array<uint8_t, kServerConfigSize> SerializeServerConfig(const ServerConfig& c) {
    std::array<uint8_t, kServerConfigSize> out{};
    ByteWriter w(out.data());
    w.WriteI32(c.magic);
    w.WriteI32(c.blockSize);
    w.WriteI32(c.frameInterval);
    w.WriteI32(c.maxBlocksPerFrame);
    w.WriteI32(c.resendHoldoff);
    w.WriteI32(c.useJpeg);
    w.WriteI32(c.jpegQuality);
    w.WriteI32(c.port);
    w.WriteI32(c.trayIcon);
    w.WriteBytes(c.password.data(), c.password.size());
    ScramblePassword(out.data() + kPasswordOffset);
    return out;
}

ServerConfig DeserializeServerConfig(const uint8_t* bytes) {
    ByteReader r(bytes, kServerConfigSize);
    ServerConfig c;
    c.magic = r.ReadI32();
    c.blockSize = r.ReadI32();
    c.frameInterval = r.ReadI32();
    c.maxBlocksPerFrame = r.ReadI32();
    c.resendHoldoff = r.ReadI32();
    c.useJpeg = r.ReadI32();
    c.jpegQuality = r.ReadI32();
    c.port = r.ReadI32();
    c.trayIcon = r.ReadI32();
    std::memcpy(c.password.data(), r.Here(), kPasswordFieldSize);
    UnscramblePassword(c.password.data());
    return c;
}

static_assert(kPasswordOffset + kPasswordFieldSize == kServerConfigSize);

}  // namespace lumivo
