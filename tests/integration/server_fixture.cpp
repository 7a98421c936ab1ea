#include "tests/integration/server_fixture.h"

#include <filesystem>
#include <fstream>

#include "common/md5.h"
#include "server/config_file.h"

namespace lumivo::testing_support {

using namespace std::chrono_literals;

std::vector<uint8_t> LoginPayload(const std::string& password, const ClientSettings& settings) {
    Initialization init;
    init.digest = ComputePasswordDigest(password);
    init.settings = settings;
    std::vector<uint8_t> out(kInitializationSize);
    BuildInitialization(init, out.data());
    return out;
}

int CountOpenFds(pid_t pid) {
    int count = 0;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        ++count;
    }
    return count;
}

long ResidentKilobytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kb = 0;
            status >> kb;
            return kb;
        }
    }
    return -1;
}

void HeadlessServerTest::SetUp() {
    ASSERT_TRUE(std::filesystem::exists(LUMIVO_SERVER_BINARY));
    configDir = home.Path() + "/lumivo";
    screenFile = home.Path() + "/screen.png";
    screen = MakeTestPicture(320, 200, 7);
    ASSERT_TRUE(WritePng(screenFile, screen));
    port = FreeLoopbackPort();
    ASSERT_GT(port, 0);
    std::filesystem::create_directories(configDir);
    StoreConfig(DefaultTestConfig());
}

ServerConfig HeadlessServerTest::DefaultTestConfig() const {
    ServerConfig config = MakeDefaultServerConfig();
    config.port = port;
    config.SetPassword(kTestPassword);
    return config;
}

void HeadlessServerTest::StoreConfig(const ServerConfig& config) {
    CFileSlots files(configDir);
    SaveServerConfig(config, files);
}

std::unique_ptr<ChildProcess> HeadlessServerTest::StartServer(
    const std::vector<std::string>& extra) {
    std::vector<std::string> args{"--headless", "--screen", screenFile, "--input", "log"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::map<std::string, std::string> env = Env();
    env.insert(serverEnv.begin(), serverEnv.end());
    auto server = std::make_unique<ChildProcess>(LUMIVO_SERVER_BINARY, args, env);
    if (!server->WaitForLine("Listening.", 20s)) {
        std::string said;
        for (const std::string& line : server->Lines()) said += "\n  " + line;
        ADD_FAILURE() << "the server on port " << port
                      << " did not say \"Listening.\"; it said:" << said;
    }
    return server;
}

std::map<std::string, std::string> HeadlessServerTest::Env() const {
    return {{"XDG_CONFIG_HOME", home.Path()}, {"HOME", home.Path()}};
}

}  // namespace lumivo::testing_support
