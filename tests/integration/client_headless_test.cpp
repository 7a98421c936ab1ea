// The real LumivoMobile binary, headless, against a scripted loopback server and against the
// real headless LumivoServer: login, drawing into the snapshot, input commands, texts that end
// the run, the settings store.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "common/md5.h"
#include "common/messages.h"
#include "common/password_scramble.h"
#include "common/wire_io.h"
#include "server/box_scaler.h"
#include "server/png_file_screen.h"
#include "tests/integration/client_test_server.h"
#include "tests/integration/png_fixture.h"
#include "tests/integration/process.h"
#include "tests/integration/server_fixture.h"

#ifndef LUMIVO_CLIENT_BINARY
#define LUMIVO_CLIENT_BINARY ""
#endif

namespace lumivo {
namespace {

using namespace testing_support;
using namespace std::chrono_literals;

constexpr int kViewWidth = 240;  // portrait
constexpr int kViewHeight = 268;

// clconfig.cfg as stored (the client core is not linked here): read by its file layout.
struct StoredClientConfig {
    bool valid = false;
    int32_t port = 0;
    std::string address;
    std::string password;
    int32_t savedScreenWidth = 0;
    int32_t savedViewWidth = 0;
};

StoredClientConfig ReadClientConfigFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                               std::istreambuf_iterator<char>()};
    StoredClientConfig config;
    if (bytes.size() != 168 || GetI32(bytes.data()) != 1333) return config;
    config.valid = true;
    config.port = GetI32(bytes.data() + 4);                            // offset 4
    config.address = reinterpret_cast<const char*>(bytes.data() + 8);  // offset 8, 64 bytes
    UnscramblePassword(bytes.data() + 72);                             // offset 72, 64 bytes
    config.password = reinterpret_cast<const char*>(bytes.data() + 72);
    config.savedScreenWidth = GetI32(bytes.data() + 136);
    config.savedViewWidth = GetI32(bytes.data() + 160);
    return config;
}

// Runs the client binary in a temporary home with its own configuration directory.
class ClientRunner {
  public:
    explicit ClientRunner(const std::string& home)
        : m_sHome(home), m_sSnapshot(home + "/view.png") {}

    [[nodiscard]] std::map<std::string, std::string> Env() const {
        return {{"XDG_CONFIG_HOME", m_sHome}, {"HOME", m_sHome}};
    }
    // Stores address, port and password the way a user would, with --store-settings.
    void StoreSettings(const std::string& address, int port, const std::string& password) {
        ChildProcess tool(LUMIVO_CLIENT_BINARY, {"--store-settings"}, Env());
        tool.Write(address + "\n" + std::to_string(port) + "\n" + password + "\n");
        tool.CloseInput();
        ASSERT_EQ(tool.Wait(10s), 0);
    }
    // Empties the stored password in clconfig.cfg, which --store-settings refuses to do.
    void ClearStoredPassword() {
        std::fstream file(ConfigPath(), std::ios::binary | std::ios::in | std::ios::out);
        std::array<uint8_t, kPasswordFieldSize> field{};
        ScramblePassword(field.data());
        file.seekp(72);  // the password field
        file.write(reinterpret_cast<const char*>(field.data()), field.size());
        ASSERT_TRUE(file.good());
    }
    std::unique_ptr<ChildProcess> Start(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"--headless", "--snapshot", m_sSnapshot};
        args.insert(args.end(), extra.begin(), extra.end());
        return std::make_unique<ChildProcess>(LUMIVO_CLIENT_BINARY, args, Env());
    }
    // Polls the snapshot until match accepts it; false after timeout.
    bool WaitForSnapshot(const std::function<bool(const RgbPicture&)>& match,
                         std::chrono::milliseconds timeout, RgbPicture* last = nullptr) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        RgbPicture picture;
        do {
            if (std::filesystem::exists(m_sSnapshot) && ReadPng(m_sSnapshot, picture)) {
                if (last) *last = picture;
                if (match(picture)) return true;
            }
            std::this_thread::sleep_for(20ms);
        } while (std::chrono::steady_clock::now() < end);
        return false;
    }
    [[nodiscard]] std::string ConfigPath() const { return m_sHome + "/lumivo/clconfig.cfg"; }
    [[nodiscard]] StoredClientConfig StoredConfig() const {
        return ReadClientConfigFile(ConfigPath());
    }
    [[nodiscard]] const std::string& Home() const { return m_sHome; }

  private:
    std::string m_sHome;
    std::string m_sSnapshot;
};

void SendReply(ClientTestServer& server, int32_t blockSize = 32, int32_t width = 1024,
               int32_t height = 768) {
    const auto reply = EncodeServerReply({blockSize, width, height, 0});
    ASSERT_TRUE(server.SendFrame(PTYPE_SERVERREPLY, {reply.begin(), reply.end()}));
}

class ClientHeadlessTest : public testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(std::filesystem::exists(LUMIVO_CLIENT_BINARY)); }
    // Starts the client against the test server and reads its login.
    std::unique_ptr<ChildProcess> StartAndLogIn(std::optional<WireFrame>& login,
                                                std::vector<std::string> extra = {}) {
        client.StoreSettings("127.0.0.1", server.Port(), "secret");
        auto process = client.Start(std::move(extra));
        EXPECT_TRUE(server.Accept(10s));
        login = server.ReadFrame(10s);
        return process;
    }
    void Reply() { SendReply(server); }

    TempDir home{"client-it"};
    ClientRunner client{home.Path()};
    ClientTestServer server;
};

std::vector<uint8_t> BlockPayload(uint16_t index, uint8_t version, uint16_t sequence,
                                  const std::vector<uint8_t>& image) {
    std::vector<uint8_t> out(kBlockUpdateHeaderSize);
    BuildBlockUpdateHeader({index, version, 0, static_cast<uint16_t>(image.size()), sequence},
                           out.data());
    out.insert(out.end(), image.begin(), image.end());
    return out;
}

TEST_F(ClientHeadlessTest, LogsInAndShowsBlocksUprightInTrueColours) {
    std::optional<WireFrame> login;
    auto process = StartAndLogIn(login);
    ASSERT_TRUE(login);
    ASSERT_EQ(login->type, PTYPE_INITIALIZATION);
    const auto init =
        ParseInitialization(login->payload.data(), static_cast<int32_t>(login->payload.size()));
    ASSERT_TRUE(init);
    EXPECT_EQ(init->digest, ComputePasswordDigest("secret"));
    EXPECT_EQ(init->settings, (ClientSettings{0, 0, 240, 268, 240, 268, 1, 0}));
    Reply();

    // Block 34 is column 1, row 1: x 32, memory rows 32 to 63 from the bottom.
    const RgbPicture block = MakeTestPicture(32, 32, 3);
    ASSERT_TRUE(server.SendFrame(PTYPE_BLOCKUPDATE, BlockPayload(34, 5, 1, EncodePngBytes(block))));
    const auto holdsBlock = [&](const RgbPicture& shot) {
        if (shot.width != kViewWidth || shot.height != kViewHeight) return false;
        for (int i = 0; i < 32; ++i) {  // image row i is memory row 32 + i
            const int top = kViewHeight - 1 - (32 + i);
            for (int j = 0; j < 32; ++j) {
                const uint8_t* sample = &block.rgb[(i * 32 + j) * 3];
                const uint8_t* shown = &shot.rgb[(top * kViewWidth + 32 + j) * 3];
                // Samples 0, 1, 2 are blue, green and red of the back buffer.
                if (shown[0] != sample[2] || shown[1] != sample[1] || shown[2] != sample[0]) {
                    return false;
                }
            }
        }
        return shot.rgb[0] == 0 && shot.rgb[1] == 0;  // the rest is still black
    };
    EXPECT_TRUE(client.WaitForSnapshot(holdsBlock, 10s));

    // The verify list reports the block's version.
    const auto verify = server.ReadFrameOfType(PTYPE_VERIFYBLOCKS, 5s);
    ASSERT_TRUE(verify);
    ASSERT_EQ(verify->payload.size(), 33u * 25u);
    EXPECT_EQ(verify->payload[34], 5);

    process->Write("quit\n");
    EXPECT_EQ(process->Wait(10s), 0);
    const StoredClientConfig saved = client.StoredConfig();
    EXPECT_TRUE(saved.valid);
    EXPECT_EQ(saved.savedScreenWidth, 1024);
    EXPECT_EQ(saved.savedViewWidth, 240);
}

TEST_F(ClientHeadlessTest, CommandsBecomeRecordsInOrder) {
    std::optional<WireFrame> login;
    auto process = StartAndLogIn(login);
    ASSERT_TRUE(login);
    Reply();
    // The first verify list shows that the reply has been taken: the client is logged in.
    ASSERT_TRUE(server.ReadFrameOfType(PTYPE_VERIFYBLOCKS, 5s));
    // b, Shift+a, c, d, d, Ctrl+e, f: written at once, so that they share frame ticks.
    process->Write(
        "tap 10 20\nbogus command\nkey 66\nkey 65 shift\nkey 67\nkey 68\nkey 68\nkey 69 "
        "ctrl\nkey 70\ndpad right\n");
    std::vector<WireFrame> frames;
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (frames.size() < 10 && std::chrono::steady_clock::now() < end) {
        auto frame = server.ReadFrame(5s);
        ASSERT_TRUE(frame);
        if (frame->type != PTYPE_VERIFYBLOCKS) frames.push_back(*frame);
    }
    std::string types;
    for (const WireFrame& frame : frames) types += std::to_string(frame.type) + " ";
    ASSERT_EQ(frames.size(), 10u) << "records of types " << types;
    ASSERT_EQ(frames[0].type, PTYPE_MOUSEINPUT);
    EXPECT_EQ(ParseMouseInput(frames[0].payload.data(), 12), (MouseInput{10, 20, 1}));
    ASSERT_EQ(frames[1].type, PTYPE_MOUSEINPUT);
    EXPECT_EQ(ParseMouseInput(frames[1].payload.data(), 12), (MouseInput{10, 20, 0}));
    // Keys go out as typed, repeats included, each with its own modifiers, and the D-pad's new
    // region after them.
    const KeyInput typed[] = {{66, 0}, {65, 1}, {67, 0}, {68, 0}, {68, 0}, {69, 2}, {70, 0}};
    for (size_t i = 0; i < std::size(typed); ++i) {
        ASSERT_EQ(frames[2 + i].type, PTYPE_KEYINPUT) << i;
        EXPECT_EQ(ParseKeyInput(frames[2 + i].payload.data(), 4), typed[i]) << i;
    }
    ASSERT_EQ(frames[9].type, PTYPE_CLIENTSETTINGS);
    EXPECT_EQ(ParseClientSettings(frames[9].payload.data(), 28),
              (ClientSettings{8, 0, 240, 268, 240, 268, 2, 0}));

    // A preview, then a tap on it picks the region; no mouse record goes out.
    RgbPicture preview = MakeTestPicture(kViewWidth, kViewHeight, 9);
    const auto png = EncodePngBytes(preview);
    std::vector<uint8_t> payload(4);
    PutI32(payload.data(), static_cast<int32_t>(png.size()));
    payload.insert(payload.end(), png.begin(), png.end());
    ASSERT_TRUE(server.SendFrame(PTYPE_SCREENPREVIEW, payload));
    EXPECT_TRUE(client.WaitForSnapshot(
        [&](const RgbPicture& shot) {
            return shot.rgb.size() == preview.rgb.size() &&
                   shot.rgb[0] == preview.rgb[(kViewHeight - 1) * kViewWidth * 3 + 2];
        },
        10s));
    process->Write("tap 120 134\n");
    auto next = server.ReadFrameOfType(PTYPE_CLIENTSETTINGS, 5s);
    ASSERT_TRUE(next);
    EXPECT_EQ(ParseClientSettings(next->payload.data(), 28),
              (ClientSettings{512, 384, 240, 268, 240, 268, 3, 0}));
    EXPECT_EQ(process->Stop(SIGTERM), 0);
}

// What a scripted server does after the client's login, and the line the client ends its run
// with ("{port}" stands for the server's port).
struct ServerTextCase {
    const char* name;
    void (*act)(ClientTestServer&);
    const char* line;
};

const ServerTextCase kServerTextCases[] = {
    {"drop",
     [](ClientTestServer& peer) {
         const std::string text = "Invalid password.";
         std::vector<uint8_t> payload(text.begin(), text.end());
         payload.push_back(0);
         ASSERT_TRUE(peer.SendFrame(PTYPE_DROPMESSAGE, payload));
     },
     "Invalid password."},
    {"close after the reply",
     [](ClientTestServer& peer) {
         SendReply(peer);
         std::this_thread::sleep_for(100ms);
         peer.CloseConnection();
     },
     "Disconnected."},
    {"reply without blocks", [](ClientTestServer& peer) { SendReply(peer, 0, 1024, 768); },
     "Bad PTYPE_SERVERREPLY (16)"},
    {"control characters",
     [](ClientTestServer& peer) {
         ASSERT_TRUE(peer.SendFrame(PTYPE_DROPMESSAGE, {'a', 27, '[', '2', 'J', '\n', 'b', 0}));
     },
     "a?[2J?b"},
    {"bytes above 127",
     [](ClientTestServer& peer) {
         ASSERT_TRUE(peer.SendFrame(PTYPE_DROPMESSAGE, {'c', 'a', 'f', 0xc3, 0xa9, 0}));
     },
     "caf??"},
    // A server that stalls inside a frame: the client closes it at the deadline.
    // A server that takes the login and never answers, or closes without an answer: the run
    // ends with a text instead of waiting for ever.
    {"silent after the login", [](ClientTestServer&) {},
     "No reply from the server at 127.0.0.1 port {port}."},
    {"close before the reply", [](ClientTestServer& peer) { peer.CloseConnection(); },
     "The server at 127.0.0.1 port {port} closed the connection without a reply."},
    {"stall in a header before the reply",
     [](ClientTestServer& peer) {
         ASSERT_TRUE(peer.SendRaw({PTYPE_SERVERREPLY, 0, 0, 0, 16, 0, 0}));
     },
     "Disconnected."},
    {"stall in a block after the reply",
     [](ClientTestServer& peer) {
         SendReply(peer);
         ASSERT_TRUE(peer.SendRaw({PTYPE_BLOCKUPDATE, 0, 0, 0, 40, 0, 0, 0, 1, 2, 3}));
     },
     "Disconnected."},
};

void PrintTo(const ServerTextCase& c, std::ostream* out) {
    *out << c.name;
}

// One case a test, so that the cases run side by side.
using ServerTextTest = testing::TestWithParam<ServerTextCase>;

TEST_P(ServerTextTest, IsShownAndEndsTheRun) {
    ASSERT_TRUE(std::filesystem::exists(LUMIVO_CLIENT_BINARY));
    const ServerTextCase& c = GetParam();
    TempDir home{"client-it"};
    ClientRunner runner(home.Path());
    ClientTestServer server;
    runner.StoreSettings("127.0.0.1", server.Port(), "secret");
    auto process = runner.Start();
    ASSERT_TRUE(server.Accept(10s));
    ASSERT_TRUE(server.ReadFrame(10s));
    c.act(server);
    std::string line = c.line;
    if (const size_t at = line.find("{port}"); at != std::string::npos) {
        line.replace(at, 6, std::to_string(server.Port()));
    }
    EXPECT_TRUE(process->WaitForLine(line, 10s));
    EXPECT_EQ(process->Wait(10s), 1);
}

INSTANTIATE_TEST_SUITE_P(ClientHeadless, ServerTextTest, testing::ValuesIn(kServerTextCases),
                         [](const testing::TestParamInfo<ServerTextCase>& test) {
                             std::string name;
                             for (const char* at = test.param.name; *at != 0; ++at) {
                                 name += std::isalnum(static_cast<unsigned char>(*at)) ? *at : '_';
                             }
                             return name;
                         });

TEST_F(ClientHeadlessTest, RefusedConnectAndMissingPasswordAreReported) {
    const int closedPort = FreeLoopbackPort();
    client.StoreSettings("127.0.0.1", closedPort, "secret");
    auto refused = client.Start();
    EXPECT_TRUE(
        refused->WaitForLine("Connection to 127.0.0.1 failed: connection refused (111).", 10s));
    EXPECT_EQ(refused->Wait(10s), 1);

    client.ClearStoredPassword();  // as the windows may leave it
    auto empty = client.Start();
    EXPECT_TRUE(empty->WaitForLine("You must enter a password.", 10s));
    EXPECT_EQ(empty->Wait(10s), 1);
}

TEST_F(ClientHeadlessTest, OrientationIsPortraitOrLandscapeAndAnyOtherValueIsNamed) {
    struct {
        const char* value;
        int32_t viewWidth, viewHeight;
    } accepted[] = {{"portrait", 240, 268}, {"landscape", 320, 188}};
    for (const auto& c : accepted) {
        std::optional<WireFrame> login;
        auto process = StartAndLogIn(login, {"--orientation", c.value});
        ASSERT_TRUE(login) << c.value;
        const auto init =
            ParseInitialization(login->payload.data(), static_cast<int32_t>(login->payload.size()));
        ASSERT_TRUE(init) << c.value;
        EXPECT_EQ(init->settings.viewWidth, c.viewWidth) << c.value;
        EXPECT_EQ(init->settings.viewHeight, c.viewHeight) << c.value;
        process->Write("quit\n");
        EXPECT_EQ(process->Wait(10s), 0) << c.value;
        server.CloseConnection();
    }

    struct {
        std::vector<std::string> args;
        const char* firstLine;
    } refused[] = {
        {{"--orientation", "sideways"},
         "LumivoMobile: --orientation takes portrait or landscape, not \"sideways\""},
        {{"--orientation"}, "LumivoMobile: option --orientation needs a value"},
        {{"--snapshot"}, "LumivoMobile: option --snapshot needs a value"},
        {{"--sideways"}, "LumivoMobile: unknown option --sideways"},
    };
    for (const auto& c : refused) {
        // Through a shell, so that standard error comes out on the pipe that is read.
        std::string command = std::string("exec '") + LUMIVO_CLIENT_BINARY + "' --headless";
        for (const auto& a : c.args) command += " '" + a + "'";
        ChildProcess run("/bin/sh", {"-c", command + " 2>&1"}, client.Env());
        std::string line;
        ASSERT_TRUE(run.ReadLine(line, 10s)) << c.firstLine;
        EXPECT_EQ(line, c.firstLine);
        ASSERT_TRUE(run.ReadLine(line, 10s)) << c.firstLine;
        EXPECT_EQ(line.rfind("usage: LumivoMobile", 0), 0u) << line;
        EXPECT_EQ(run.Wait(10s), 2) << c.firstLine;
    }
}

TEST_F(ClientHeadlessTest, StoreSettingsKeepsTheFileOwnerOnly) {
    client.StoreSettings("192.0.2.44", 4321, "pass word");
    const StoredClientConfig config = client.StoredConfig();
    EXPECT_TRUE(config.valid);
    EXPECT_EQ(config.address, "192.0.2.44");
    EXPECT_EQ(config.port, 4321);
    EXPECT_EQ(config.password, "pass word");
    const auto perms = std::filesystem::status(client.ConfigPath()).permissions();
    EXPECT_EQ(perms & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // Without a display the windowed client says so and ends, instead of Qt aborting it.
    auto env = client.Env();
    env["DISPLAY"] = "";
    env["WAYLAND_DISPLAY"] = "";
    env["QT_QPA_PLATFORM"] = "";
    ChildProcess windowed(LUMIVO_CLIENT_BINARY, {}, env);
    EXPECT_EQ(windowed.Wait(10s), 2);
}

// ---- against the real headless server ----

// The server's view of region (x, y, w, h) of picture, scaled to the view as the server does,
// as the upright RGB picture the snapshot should show.
RgbPicture ExpectedView(const RgbPicture& screen, int x, int y, int w, int h) {
    std::vector<uint8_t> region(static_cast<size_t>(w) * h * 3);
    for (int r = 0; r < h; ++r) {  // bottom-up blue-green-red, as the capture holds it
        const int screenRow = y + h - 1 - r;
        for (int c = 0; c < w; ++c) {
            const uint8_t* s =
                &screen.rgb[(static_cast<size_t>(screenRow) * screen.width + x + c) * 3];
            uint8_t* d = &region[(static_cast<size_t>(r) * w + c) * 3];
            d[0] = s[2], d[1] = s[1], d[2] = s[0];
        }
    }
    std::vector<uint8_t> view(static_cast<size_t>(kViewWidth) * kViewHeight * 3);
    if (w == kViewWidth && h == kViewHeight) {
        view = region;
    } else {
        EXPECT_TRUE(ScaleImage(region.data(), w, h, view.data(), kViewWidth, kViewHeight));
    }
    RgbPicture out{kViewWidth, kViewHeight, std::vector<uint8_t>(view.size())};
    for (int t = 0; t < kViewHeight; ++t) {
        for (int c = 0; c < kViewWidth; ++c) {
            const uint8_t* s =
                &view[(static_cast<size_t>(kViewHeight - 1 - t) * kViewWidth + c) * 3];
            uint8_t* d = &out.rgb[(static_cast<size_t>(t) * kViewWidth + c) * 3];
            d[0] = s[2], d[1] = s[1], d[2] = s[0];
        }
    }
    return out;
}

class ClientAgainstServerTest : public HeadlessServerTest {
  protected:
    void SetUp() override {
        HeadlessServerTest::SetUp();
        ASSERT_TRUE(std::filesystem::exists(LUMIVO_CLIENT_BINARY));
        screen = MakeTestPicture(1024, 768, 21);
        ASSERT_TRUE(WritePng(screenFile, screen));
    }
    // Starts a client on the right password and waits until it has drawn its first view.
    std::unique_ptr<ChildProcess> StartShowingClient(ChildProcess& server, ClientRunner& runner) {
        runner.StoreSettings("127.0.0.1", port, kTestPassword);
        auto client = runner.Start();
        if (!server.WaitForLine("Connected to client.", 10s) ||
            !runner.WaitForSnapshot([](const RgbPicture&) { return true; }, 10s)) {
            ADD_FAILURE() << "the client never showed a view";
            return nullptr;
        }
        return client;
    }
    bool WaitForView(ClientRunner& runner, const RgbPicture& expected) {
        RgbPicture last;
        const bool ok = runner.WaitForSnapshot(
            [&](const RgbPicture& shot) { return shot.rgb == expected.rgb; }, 20s, &last);
        if (!ok && last.rgb.size() == expected.rgb.size()) {
            size_t differ = 0;
            for (size_t i = 0; i < last.rgb.size(); ++i) differ += last.rgb[i] != expected.rgb[i];
            ADD_FAILURE() << differ << " of " << last.rgb.size() << " samples differ";
        }
        return ok;
    }
};

TEST_F(ClientAgainstServerTest, SnapshotFollowsTheServersView) {
    auto server = StartServer();
    ClientRunner runner(home.Path());
    runner.StoreSettings("127.0.0.1", port, kTestPassword);
    auto client = runner.Start();
    EXPECT_TRUE(WaitForView(runner, ExpectedView(screen, 0, 0, 240, 268))) << "unscaled";

    // Each D-pad flag is one-shot per tick, so every press waits for its own view.
    const int steps[] = {8, 16, 8, 0};
    for (size_t i = 0; i < std::size(steps); ++i) {
        client->Write(i < 2 ? "dpad right\n" : "dpad left\n");
        EXPECT_TRUE(WaitForView(runner, ExpectedView(screen, steps[i], 0, 240, 268)))
            << "scrolled to " << steps[i];
    }
    client->Write("dpad down ctrl\n");
    EXPECT_TRUE(WaitForView(runner, ExpectedView(screen, 0, 0, 248, 276))) << "zoomed out";

    client->Write("dpad action\n");
    EXPECT_TRUE(WaitForView(runner, ExpectedView(screen, 0, 0, 1024, 768))) << "preview";
    client->Write("tap 120 134\n");
    EXPECT_TRUE(WaitForView(runner, ExpectedView(screen, 512, 384, 248, 276))) << "picked";

    client->Write("quit\n");
    EXPECT_EQ(client->Wait(10s), 0);
}

TEST_F(ClientAgainstServerTest, InputCommandsReachTheServerInOrder) {
    auto server = StartServer();
    ClientRunner runner(home.Path());
    auto client = StartShowingClient(*server, runner);
    ASSERT_TRUE(client);
    client->Write(
        "tap 10 20\ndown 30 40\nmove 31 41\nup 31 41\nkey 66\nkey 65 shift\nkey 67\nkey "
        "68\nkey 68\nkey 69 ctrl\nkey 70\n");
    for (const char* line : {"move 10 20", "left down", "move 10 20", "left up", "move 30 40",
                             "left down", "move 31 41", "move 31 41", "left up"}) {
        EXPECT_TRUE(server->WaitForLine(line, 5s)) << line;
    }
    // b, Shift+a, c, d, d, Ctrl+e, f, typed faster than the frame tick, as the desktop gets
    // them: each stroke with its own modifiers around it, in typed order, the repeat kept.
    std::vector<std::string> expected;
    for (const auto& [code, modifier] : std::vector<std::pair<int, int>>{
             {66, 0}, {65, 16}, {67, 0}, {68, 0}, {68, 0}, {69, 17}, {70, 0}}) {
        if (modifier != 0) expected.push_back("key " + std::to_string(modifier) + " down");
        for (const char* edge : {" down", " up"}) {
            expected.push_back("key " + std::to_string(code) + edge);
        }
        expected.insert(expected.end(), {"key 16 up", "key 17 up"});
    }
    std::vector<std::string> keys;
    std::string line;
    while (keys.size() < expected.size() && server->WaitForLineStartingWith("key ", 5s, &line)) {
        keys.push_back(line);
    }
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(client->Stop(SIGTERM), 0);
}

TEST_F(ClientAgainstServerTest, JpegSnapshotIsCloseToTheView) {
    ServerConfig config = DefaultTestConfig();
    config.useJpeg = true;
    config.jpegQuality = 90;
    StoreConfig(config);
    // Smooth colour ramps, different in each channel: lossy coding keeps them close, while a
    // swapped channel or a flipped row order would be far off.
    for (int y = 0; y < screen.height; ++y) {
        for (int x = 0; x < screen.width; ++x) {
            uint8_t* px = &screen.rgb[(static_cast<size_t>(y) * screen.width + x) * 3];
            px[0] = static_cast<uint8_t>(x / 4);
            px[1] = static_cast<uint8_t>(y / 3);
            px[2] = static_cast<uint8_t>(255 - (x + y) / 8);
        }
    }
    ASSERT_TRUE(WritePng(screenFile, screen));
    auto server = StartServer();
    ClientRunner runner(home.Path());
    runner.StoreSettings("127.0.0.1", port, kTestPassword);
    auto client = runner.Start();
    const RgbPicture expected = ExpectedView(screen, 0, 0, 240, 268);
    // Close in every colour channel on average, and never far off: upright, true colours.
    double meanError = 1e9;
    int worst = 0;
    const bool close = runner.WaitForSnapshot(
        [&](const RgbPicture& shot) {
            if (shot.rgb.size() != expected.rgb.size()) return false;
            long long total = 0;
            worst = 0;
            for (size_t i = 0; i < shot.rgb.size(); ++i) {
                const int d = std::abs(int(shot.rgb[i]) - int(expected.rgb[i]));
                total += d;
                worst = std::max(worst, d);
            }
            meanError = double(total) / double(shot.rgb.size());
            return meanError < 2.0 && worst < 24;
        },
        20s);
    EXPECT_TRUE(close) << "mean error " << meanError << ", worst " << worst;
    client->Write("quit\n");
    EXPECT_EQ(client->Wait(10s), 0);
}

TEST_F(ClientAgainstServerTest, SnapshotFollowsAScreenFileRewrittenWithAnotherSize) {
    auto server = StartServer();
    ClientRunner runner(home.Path());
    runner.StoreSettings("127.0.0.1", port, kTestPassword);
    auto client = runner.Start();
    ASSERT_TRUE(WaitForView(runner, ExpectedView(screen, 0, 0, 240, 268))) << "before";
    client->Write("dpad right\n");
    ASSERT_TRUE(WaitForView(runner, ExpectedView(screen, 8, 0, 240, 268))) << "scrolled before";

    // The same session, another screen: written beside the file and moved over it, so that the
    // server never reads half a file. Both sides start again at the corner.
    for (const auto& [width, height, seed] : {std::tuple{1600, 1200, 22}, {800, 600, 23}}) {
        const RgbPicture resized = MakeTestPicture(width, height, static_cast<uint32_t>(seed));
        ASSERT_TRUE(WritePng(screenFile + ".new", resized));
        std::filesystem::rename(screenFile + ".new", screenFile);
        EXPECT_TRUE(WaitForView(runner, ExpectedView(resized, 0, 0, 240, 268)))
            << "after the change to " << width << "x" << height;
        client->Write("dpad right\n");
        EXPECT_TRUE(WaitForView(runner, ExpectedView(resized, 8, 0, 240, 268)))
            << "scrolled after the change to " << width << "x" << height;
    }
    client->Write("quit\n");
    EXPECT_EQ(client->Wait(10s), 0);
    EXPECT_EQ(server->Stop(), 0);
}

TEST_F(ClientAgainstServerTest, ServerThatVanishesEndsTheRunWithDisconnected) {
    auto server = StartServer();
    ClientRunner runner(home.Path());
    auto client = StartShowingClient(*server, runner);
    ASSERT_TRUE(client);
    server->Stop(SIGKILL);
    EXPECT_TRUE(client->WaitForLine("Disconnected.", 10s));
    EXPECT_EQ(client->Wait(10s), 1);
}

TEST_F(ClientAgainstServerTest, WrongPasswordIsShownAndEndsTheRun) {
    auto server = StartServer();
    ClientRunner runner(home.Path());
    runner.StoreSettings("127.0.0.1", port, "wrong");
    auto client = runner.Start();
    EXPECT_TRUE(client->WaitForLine("Invalid password.", 10s));
    EXPECT_EQ(client->Wait(10s), 1);
}

TEST_F(ClientAgainstServerTest, LoginBeforeTheScreenAppearsIsToldAndTheNextIsServed) {
    std::filesystem::remove(screenFile);
    auto server = StartServer();
    ClientRunner runner(home.Path());
    runner.StoreSettings("127.0.0.1", port, kTestPassword);
    auto early = runner.Start();
    EXPECT_TRUE(early->WaitForLine("Screen not available.", 10s));
    EXPECT_EQ(early->Wait(10s), 1);

    ASSERT_TRUE(WritePng(screenFile, screen));
    // The server looks at its screen file at most once per check interval.
    std::this_thread::sleep_for(std::chrono::milliseconds(CPngFileScreen::kCheckIntervalMs) + 50ms);
    auto client = runner.Start();
    EXPECT_TRUE(WaitForView(runner, ExpectedView(screen, 0, 0, 240, 268)));
    client->Write("quit\n");
    EXPECT_EQ(client->Wait(10s), 0);
    EXPECT_EQ(server->Stop(), 0);
}

}  // namespace
}  // namespace lumivo

namespace lumivo {
namespace {

using namespace testing_support;
using namespace std::chrono_literals;

TEST_F(ClientHeadlessTest, CommandsTypedBeforeTheLoginWaitForItAndGoOutInOrder) {
    std::optional<WireFrame> login;
    auto process = StartAndLogIn(login);
    ASSERT_TRUE(login);
    // Typed while the login waits for the server's reply; "lumivo" as key codes.
    process->Write("key 76\nkey 85\nkey 77\nkey 73\nkey 86\nkey 79\ntap 5 6\n");
    std::this_thread::sleep_for(200ms);  // the commands are read and wait (nothing may go out)
    Reply();
    std::vector<WireFrame> records;
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (records.size() < 8 && std::chrono::steady_clock::now() < end) {
        auto frame = server.ReadFrame(10s);
        ASSERT_TRUE(frame);
        if (frame->type == PTYPE_KEYINPUT || frame->type == PTYPE_MOUSEINPUT) {
            records.push_back(*frame);
        }
    }
    std::string seen;
    for (const WireFrame& r : records) {
        seen += r.type == PTYPE_KEYINPUT
                    ? "key " + std::to_string(ParseKeyInput(r.payload.data(), 4)->virtualKey) + ", "
                    : std::string("mouse, ");
    }
    ASSERT_EQ(records.size(), 8u) << seen;
    SCOPED_TRACE(seen);
    const uint16_t typed[] = {76, 85, 77, 73, 86, 79};
    for (size_t i = 0; i < 6; ++i) {
        ASSERT_EQ(records[i].type, PTYPE_KEYINPUT) << i;
        EXPECT_EQ(ParseKeyInput(records[i].payload.data(), 4), (KeyInput{typed[i], 0})) << i;
    }
    ASSERT_EQ(records[6].type, PTYPE_MOUSEINPUT);
    EXPECT_EQ(ParseMouseInput(records[6].payload.data(), 12), (MouseInput{5, 6, 1}));
    ASSERT_EQ(records[7].type, PTYPE_MOUSEINPUT);
    EXPECT_EQ(ParseMouseInput(records[7].payload.data(), 12), (MouseInput{5, 6, 0}));
    process->Write("quit\n");
    EXPECT_EQ(process->Wait(10s), 0);
}

TEST_F(ClientHeadlessTest, CommandsLeftWaitingWhenTheSessionEndsAreSaidNotSent) {
    client.StoreSettings("127.0.0.1", server.Port(), "secret");
    // Through a shell, so that standard error comes out on the pipe that is read.
    ChildProcess process("/bin/sh",
                         {"-c", std::string("exec '") + LUMIVO_CLIENT_BINARY + "' --headless 2>&1"},
                         client.Env());
    ASSERT_TRUE(server.Accept(10s));
    ASSERT_TRUE(server.ReadFrame(10s));  // the login, never answered
    process.Write("key 65\ntap 1 1\n");
    std::this_thread::sleep_for(200ms);
    const std::string refusal = "Invalid password.";
    std::vector<uint8_t> payload(refusal.begin(), refusal.end());
    payload.push_back(0);
    ASSERT_TRUE(server.SendFrame(PTYPE_DROPMESSAGE, payload));
    EXPECT_TRUE(process.WaitForLine("Invalid password.", 10s));
    EXPECT_TRUE(process.WaitForLine(
        "LumivoMobile: 2 commands were not sent: the session ended before its login completed",
        10s));
    EXPECT_EQ(process.Wait(10s), 1);
}

}  // namespace
}  // namespace lumivo
