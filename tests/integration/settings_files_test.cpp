// The real headless programs with settings files that are planted, damaged or unusable: what
// they say, that they still start and stop on time, and that they leave what they refused as
// it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "server/config_file.h"
#include "server/server_encryption.h"
#include "tests/integration/server_fixture.h"
#include "tests/support/settings_attacks.h"

#ifndef LUMIVO_CLIENT_BINARY
#define LUMIVO_CLIENT_BINARY ""
#endif

namespace lumivo {
namespace {

using namespace testing_support;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

using ServerSettingsFilesTest = HeadlessServerTest;

std::unique_ptr<ChildProcess> StartHeadlessServer(const std::string& screenFile,
                                                  const std::map<std::string, std::string>& env,
                                                  const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args{"--headless", "--screen", screenFile, "--input", "log"};
    args.insert(args.end(), extra.begin(), extra.end());
    return std::make_unique<ChildProcess>(LUMIVO_SERVER_BINARY, args, env);
}

TEST_F(ServerSettingsFilesTest, PortThatCannotBeUsedIsToldInsteadOfListening) {
    ServerConfig config = DefaultTestConfig();
    config.port = 70000;
    StoreConfig(config);
    auto server = StartHeadlessServer(screenFile, Env());
    EXPECT_TRUE(server->WaitForLine("Port 70000 cannot be used (ports are 1 to 65535).", 20s));
    EXPECT_EQ(server->Stop(SIGTERM), 0);
    const auto& lines = server->Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Listening."), 0);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.rfind("Port ", 0) == 0; }),
              1);  // said once, not on every tick
}

TEST_F(ServerSettingsFilesTest, PlantedLinkOrFifoIsRefusedAndTheServerStillRunsAndStops) {
    const std::string file = configDir + "/" + kServerConfigFileName;
    const fs::path elsewhere = fs::path(home.Path()) / "elsewhere";
    fs::create_directories(elsewhere);
    fs::permissions(configDir, fs::perms(0700));  // as the server narrows it at every start
    // The server's identity exists already, as after any earlier start: only the settings file
    // is refused, and nothing at all may be written.
    CFileSlots files(configDir);
    std::string note;
    ASSERT_TRUE(LoadServerEncryption(files, note).context) << note;
    const struct {
        const char* name;
        std::function<void()> plant;
        const char* reason;
    } cases[] = {
        {"link to a file of the user's",
         [&] {
             WriteBytes(elsewhere / "precious", {'k', 'e', 'e', 'p'});
             fs::create_symlink(elsewhere / "precious", file);
         },
         "a symbolic link"},
        {"FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, "not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(file);
        fs::remove(elsewhere / "precious");
        c.plant();
        const auto before = Snapshot(home.Path());
        // The defaults' port may be taken on a busy machine: the run's own one.
        auto server = StartHeadlessServer(screenFile, Env(), {"--port", std::to_string(port)});
        EXPECT_TRUE(server->WaitForLine(
            "Settings file " + file + " refused (" + c.reason + "); using defaults, nothing saved.",
            20s));
        EXPECT_TRUE(server->WaitForLine("Listening.", 20s));
        EXPECT_EQ(server->Stop(SIGTERM), 0);  // the shutdown save writes nothing either
        EXPECT_TRUE(Snapshot(home.Path()) == before) << "something was changed or created";
    }
}

TEST(ClientSettingsFilesTest, DamagedFileIsKeptAsBadAndSaidSo) {
    ASSERT_TRUE(fs::exists(LUMIVO_CLIENT_BINARY));
    TempDir home("client-settings-it");
    const fs::path dir = fs::path(home.Path()) / "lumivo";
    fs::create_directories(dir);
    const fs::path file = dir / "clconfig.cfg";
    const std::vector<uint8_t> damaged(167, 0x35);  // one byte short of a record
    WriteBytes(file, damaged);

    ChildProcess client(LUMIVO_CLIENT_BINARY, {"--headless"},
                        {{"XDG_CONFIG_HOME", home.Path()}, {"HOME", home.Path()}});
    EXPECT_TRUE(client.WaitForLine(
        "Damaged settings file kept as " + file.string() + ".bad; using defaults.", 10s));
    EXPECT_TRUE(client.WaitForLine("You must enter a password.", 10s));  // the defaults' empty one
    EXPECT_EQ(client.Wait(10s), 1);
    std::ifstream kept(file.string() + ".bad", std::ios::binary);
    EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(kept), {}), damaged);
    EXPECT_EQ(fs::file_size(file), 168u);
}

}  // namespace
}  // namespace lumivo
