// The real LumivoServer binary, headless with a picture screen, against a test client on
// loopback.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "common/md5.h"
#include "common/messages.h"
#include "server/config_file.h"
#include "tests/integration/server_fixture.h"
#include "tests/integration/wire_client.h"

namespace lumivo {
namespace {

using namespace testing_support;
using namespace std::chrono_literals;

using ServerHeadlessTest = HeadlessServerTest;

TEST_F(ServerHeadlessTest, StorePasswordWritesTheSettingsFile) {
    ChildProcess tool(LUMIVO_SERVER_BINARY, {"--store-password"}, Env());
    tool.Write("another secret\n");
    tool.CloseInput();
    EXPECT_EQ(tool.Wait(10s), 0);
    CFileSlots files(configDir);
    ServerConfig config;
    LoadServerConfig(config, files);
    EXPECT_EQ(config.PasswordText(), "another secret");
    EXPECT_EQ(config.port, port);  // the other settings are kept
    EXPECT_EQ(std::filesystem::status(configDir + "/svconfig.cfg").permissions() &
                  std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(ServerHeadlessTest, AnswersARealClientAsTheProtocolSays) {
    auto server = StartServer();
    const ClientSettings settings{0, 0, 240, 160, 240, 160, 1, 0};

    // A wrong password is told to the client only, then the connection closes.
    WireClient wrong;
    ASSERT_TRUE(wrong.Connect(port));
    EXPECT_TRUE(server->WaitForLine("Connected to client.", 5s));
    ASSERT_TRUE(wrong.SendFrame(PTYPE_INITIALIZATION, LoginPayload("guess", settings)));
    auto drop = wrong.ReadFrame(5s);
    ASSERT_TRUE(drop);
    EXPECT_EQ(drop->type, PTYPE_DROPMESSAGE);
    EXPECT_EQ(std::string(drop->payload.begin(), drop->payload.end()),
              std::string("Invalid password.", 18));
    EXPECT_TRUE(wrong.WaitForClose(5s));

    // The right password gets the reply, then blocks of the picture.
    WireClient client;
    ASSERT_TRUE(client.Connect(port));
    ASSERT_TRUE(client.SendFrame(PTYPE_INITIALIZATION, LoginPayload("secret", settings)));
    auto reply = client.ReadFrame(5s);
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->type, PTYPE_SERVERREPLY);
    EXPECT_EQ(ParseServerReply(reply->payload.data(), 16), (ServerReply{96, 320, 200, 0}));
    auto block = client.ReadFrame(5s);
    ASSERT_TRUE(block);
    EXPECT_EQ(block->type, PTYPE_BLOCKUPDATE);
    const auto header =
        ParseBlockUpdateHeader(block->payload.data(), static_cast<int32_t>(block->payload.size()));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->settingsSequence, 1);
    EXPECT_EQ(block->payload.size(), header->imageLength + 8u);

    // Input records are replayed in order (logged by the picture-file server).
    uint8_t mouse[kMouseInputSize];
    BuildMouseInput({10, 20, kMouseLeft}, mouse);
    ASSERT_TRUE(client.SendFrame(PTYPE_MOUSEINPUT, {mouse, mouse + kMouseInputSize}));
    ASSERT_TRUE(client.SendFrame(PTYPE_KEYINPUT, {65, 0, 1, 0}));
    EXPECT_TRUE(server->WaitForLine("move 10 20", 5s));
    EXPECT_TRUE(server->WaitForLine("left down", 5s));
    EXPECT_TRUE(server->WaitForLine("key 16 down", 5s));
    EXPECT_TRUE(server->WaitForLine("key 65 down", 5s));

    // A message of an unknown type drops the client with its text.
    ASSERT_TRUE(client.SendFrame(PTYPE_SERVERREPLY, std::vector<uint8_t>(16, 0)));
    EXPECT_TRUE(server->WaitForLine("Unknown message type (6, 16)", 5s));
    EXPECT_TRUE(client.WaitForClose(5s));

    // A client that logs in and leaves is reported.
    WireClient leaving;
    ASSERT_TRUE(leaving.Connect(port));
    ASSERT_TRUE(leaving.SendFrame(PTYPE_INITIALIZATION, LoginPayload("secret", settings)));
    ASSERT_TRUE(leaving.ReadFrame(5s));
    leaving.Close();
    EXPECT_TRUE(server->WaitForLine("Disconnected.", 5s));

    EXPECT_EQ(server->Stop(SIGTERM), 0);
}

TEST_F(ServerHeadlessTest, ShutdownSavesTheSettings) {
    std::filesystem::remove(configDir + "/svconfig.cfg");
    {
        CFileSlots files(configDir);
        ServerConfig config;
        LoadServerConfig(config, files);  // defaults, written at once
    }
    std::filesystem::remove(configDir + "/svconfig.cfg");
    auto server = StartServer({"--port", std::to_string(port)});  // not the default one
    // The file removed under the running server is written again at shutdown.
    std::filesystem::remove(configDir + "/svconfig.cfg");
    EXPECT_EQ(server->Stop(SIGINT), 0);
    EXPECT_EQ(std::filesystem::file_size(configDir + "/svconfig.cfg"), 100u);
}

// Whether a plain connect to 127.0.0.2:port succeeds: another local address than 127.0.0.1 (all
// of 127.0.0.0/8 is loopback on Linux).
bool ConnectsAtSecondLoopbackAddress(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(0x7F000002);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool connected =
        fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) ::close(fd);
    return connected;
}

TEST_F(ServerHeadlessTest, ListenAddressFromTheEnvironmentKeepsOtherAddressesOut) {
    std::map<std::string, std::string> env = Env();
    env["LUMIVO_LISTEN_ADDRESS"] = "127.0.0.1";
    ChildProcess server(LUMIVO_SERVER_BINARY,
                        {"--headless", "--screen", screenFile, "--input", "log"}, env);
    ASSERT_TRUE(server.WaitForLine("Listening.", 20s));
    WireClient client;
    ASSERT_TRUE(client.Connect(port));  // 127.0.0.1, once the listener is open
    EXPECT_FALSE(ConnectsAtSecondLoopbackAddress(port));
    EXPECT_EQ(server.Stop(SIGTERM), 0);

    // Without the variable the same server is reached at every local address.
    auto open = StartServer();
    WireClient other;
    ASSERT_TRUE(other.Connect(port));
    EXPECT_TRUE(ConnectsAtSecondLoopbackAddress(port));
    EXPECT_EQ(open->Stop(SIGTERM), 0);
}

TEST_F(ServerHeadlessTest, RefusesAListenAddressThatIsNoIPv4Address) {
    for (const char* text : {"localhost", "127.0.0.1:21920", "::1"}) {
        std::map<std::string, std::string> env = Env();
        env["LUMIVO_LISTEN_ADDRESS"] = text;
        ChildProcess server(LUMIVO_SERVER_BINARY,
                            {"--headless", "--screen", screenFile, "--input", "log"}, env);
        EXPECT_EQ(server.Wait(10s), 2) << text;
    }
}

}  // namespace
}  // namespace lumivo
