#include "client/client_config.h"

#include <algorithm>

#include "common/config_dir.h"
#include "common/diagnostics.h"
#include "common/wire_io.h"

namespace lumivo {

namespace {

constexpr size_t kMaxTextLength = kClientTextFieldSize - 1;

std::string TextOf(const std::array<uint8_t, kClientTextFieldSize>& field) {
    const auto end = std::find(field.begin(), field.begin() + kMaxTextLength, uint8_t{0});
    return std::string(field.begin(), end);
}

void StoreText(std::array<uint8_t, kClientTextFieldSize>& field, std::string_view text) {
    field.fill(0);
    const size_t n = std::min(text.size(), kMaxTextLength);
    std::copy_n(text.begin(), n, field.begin());
}

}  // namespace

std::string ClientConfig::AddressText() const {
    return TextOf(address);
}

void ClientConfig::SetAddress(std::string_view text) {
    StoreText(address, text);
}

std::string ClientConfig::PasswordText() const {
    return TextOf(password);
}

void ClientConfig::SetPassword(std::string_view text) {
    StoreText(password, text);
}

void ClientConfig::ClearSavedView() {
    savedScreenWidth = savedScreenHeight = 0;
    savedOriginX = savedOriginY = 0;
    savedRegionWidth = savedRegionHeight = 0;
    savedViewWidth = savedViewHeight = 0;
}

ClientConfig MakeDefaultClientConfig() {
    ClientConfig config;
    config.magic = kClientConfigMagic;
    config.port = kDefaultClientPort;
    config.SetAddress(kDefaultClientAddress);
    return config;
}

std::array<uint8_t, kClientConfigSize> SerializeClientConfig(const ClientConfig& config) {
    std::array<uint8_t, kClientConfigSize> bytes{};
    std::array<uint8_t, kClientTextFieldSize> password = config.password;
    ScramblePassword(password.data());
    ByteWriter w(bytes.data());
    w.WriteI32(config.magic);
    w.WriteI32(config.port);
    w.WriteBytes(config.address.data(), config.address.size());
    w.WriteBytes(password.data(), password.size());
    w.WriteI32(config.savedScreenWidth);
    w.WriteI32(config.savedScreenHeight);
    w.WriteI32(config.savedOriginX);
    w.WriteI32(config.savedOriginY);
    w.WriteI32(config.savedRegionWidth);
    w.WriteI32(config.savedRegionHeight);
    w.WriteI32(config.savedViewWidth);
    w.WriteI32(config.savedViewHeight);
    return bytes;
}

ClientConfig DeserializeClientConfig(const uint8_t* bytes) {
    ClientConfig config;
    ByteReader r(bytes, kClientConfigSize);
    config.magic = r.ReadI32();
    config.port = r.ReadI32();
    std::copy_n(r.Here(), kClientTextFieldSize, config.address.begin());
    r.Skip(kClientTextFieldSize);
    std::copy_n(r.Here(), kClientTextFieldSize, config.password.begin());
    r.Skip(kClientTextFieldSize);
    UnscramblePassword(config.password.data());
    config.savedScreenWidth = r.ReadI32();
    config.savedScreenHeight = r.ReadI32();
    config.savedOriginX = r.ReadI32();
    config.savedOriginY = r.ReadI32();
    config.savedRegionWidth = r.ReadI32();
    config.savedRegionHeight = r.ReadI32();
    config.savedViewWidth = r.ReadI32();
    config.savedViewHeight = r.ReadI32();
    return config;
}

std::string ClientConfigPath(const std::string& dir) {
#ifdef _WIN32
    return dir + "\\" + kClientConfigFileName;
#else
    return dir + "/" + kClientConfigFileName;
#endif
}

std::string LoadClientConfig(ClientConfig& config, const std::string& dir) {
    const std::string path = ClientConfigPath(dir);
    RemoveLeftoverTemporaries(path);
    FileProblem problem = FileProblem::kNone;
    const auto file = ReadFileBytes(path, kClientConfigSize, &problem);
    if (file) {
        problem = FileProblem::kDamaged;
        if (file->bytes.size() == static_cast<size_t>(kClientConfigSize)) {
            const ClientConfig stored = DeserializeClientConfig(file->bytes.data());
            if (stored.magic == kClientConfigMagic) {
                config = stored;
                config.address[kMaxTextLength] = 0;
                config.password[kMaxTextLength] = 0;
                return "";
            }
        }
    }
    const std::string note = SetAsideSettingsFile(path, problem);
    config = MakeDefaultClientConfig();
    SaveClientConfig(config, dir);
    return note;
}

void SaveClientConfig(const ClientConfig& config, const std::string& dir) {
    if (config.magic != kClientConfigMagic) return;
    const auto bytes = SerializeClientConfig(config);  // scrambles a copy, never the record
    const std::string path = ClientConfigPath(dir);
    FileProblem problem = FileProblem::kNone;
    if (!WriteFileOwnerOnly(path, bytes.data(), bytes.size(), &problem)) {
        ReportDiagnostic("config", "cannot save %s: %s", path.c_str(), FileProblemText(problem));
    }
}

}  // namespace lumivo
