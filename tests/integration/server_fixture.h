// Test support: a headless LumivoServer in a temporary home, with its settings (a free port, a
// known password) stored the way a user would store them, and a picture as its screen.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/messages.h"
#include "server/server_config.h"
#include "tests/integration/png_fixture.h"
#include "tests/integration/process.h"

#ifndef LUMIVO_SERVER_BINARY
#define LUMIVO_SERVER_BINARY ""
#endif

namespace lumivo::testing_support {

inline constexpr const char* kTestPassword = "secret";

// A login payload with the digest of password and the given settings.
std::vector<uint8_t> LoginPayload(const std::string& password, const ClientSettings& settings);

// Open file descriptors and resident memory of a running process.
int CountOpenFds(pid_t pid);
long ResidentKilobytes(pid_t pid);

class HeadlessServerTest : public testing::Test {
  protected:
    void SetUp() override;
    // Edits the stored settings before the server starts.
    void StoreConfig(const ServerConfig& config);
    [[nodiscard]] ServerConfig DefaultTestConfig() const;
    // Starts the server (with extra options after the usual ones) and waits for "Listening.".
    std::unique_ptr<ChildProcess> StartServer(const std::vector<std::string>& extra = {});
    [[nodiscard]] std::map<std::string, std::string> Env() const;

    // Variables the server gets besides those of Env(), set before StartServer.
    std::map<std::string, std::string> serverEnv;

    TempDir home{"server-it"};
    std::string configDir;
    std::string screenFile;
    RgbPicture screen;
    int port = 0;
};

}  // namespace lumivo::testing_support
