// The real headless LumivoServer serving a private Xvfb with its defaults (the X screen and
// XTest input): the headless LumivoMobile types into an xterm through the whole loop and sees
// the text come back in its blocks; a screen size change reaches the next login's reply; a
// display that goes away ends the server in order with its settings saved, and so does one that
// stops answering (its process stopped), which must not keep the server from a quit signal.
//
// gtest first: Xlib defines macros (None, Bool, Status) that its headers use as names.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <thread>

#include "common/messages.h"
#include "common/wire_io.h"
#include "tests/integration/key_commands.h"
#include "tests/integration/png_fixture.h"
#include "tests/integration/process.h"
#include "tests/integration/server_fixture.h"
#include "tests/integration/wire_client.h"
#include "tests/support/x11_resize.h"
#include "tests/support/xvfb_server.h"

#ifndef LUMIVO_CLIENT_BINARY
#define LUMIVO_CLIENT_BINARY ""
#endif

namespace lumivo {
namespace {

using namespace testing_support;
using namespace std::chrono_literals;

// Bounds for a loaded 2-core machine running the sanitizer build; each wait ends at its event.
constexpr auto kStart = 30s;
constexpr auto kLoop = 60s;
// A quit signal with the display stopped: answered in well under a second, so this bound holds
// under load and still fails a server that waits out the display's no-answer time (3 s).
constexpr auto kQuitBound = 2500ms;

constexpr int kViewWidth = 240;  // the headless client's portrait view
constexpr int kViewHeight = 268;
// The test's terminal: 30 columns of 6 pixels by 8 rows of 13 at the screen's top-left corner.
constexpr int kTermWidth = 180;
constexpr int kTermHeight = 104;

class X11ServerTest : public HeadlessServerTest {
  protected:
    void SetUp() override {
        HeadlessServerTest::SetUp();
        ASSERT_TRUE(xvfb.Started()) << xvfb.Log();
    }
    // The server as "--headless" plus options; with none, DISPLAY being set, it serves the X
    // screen with XTest input.
    std::unique_ptr<ChildProcess> StartX11Server(const std::vector<std::string>& options = {}) {
        std::vector<std::string> args = {"--headless"};
        args.insert(args.end(), options.begin(), options.end());
        auto server = std::make_unique<ChildProcess>(LUMIVO_SERVER_BINARY, args, Env());
        EXPECT_TRUE(server->WaitForLine(
            "Serving the X display " + xvfb.Display() + " (640 x 480, shared memory).", kStart));
        EXPECT_TRUE(server->WaitForLine("Listening.", kStart)) << LinesOf(*server);
        return server;
    }
    // What a server printed so far, one line each, for a failure message.
    static std::string LinesOf(const ChildProcess& process) {
        std::string text;
        for (const std::string& line : process.Lines()) text += line + "\n";
        return text;
    }
    // Polls a file until its content satisfies match; false after the timeout.
    static bool WaitForFile(const std::string& path,
                            const std::function<bool(const std::string&)>& match,
                            std::chrono::milliseconds timeout) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        do {
            std::ifstream in(path, std::ios::binary);
            const std::string text{std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>()};
            if (in && match(text)) return true;
            std::this_thread::sleep_for(50ms);
        } while (std::chrono::steady_clock::now() < end);
        return false;
    }

    XvfbServer xvfb{"640x480x24", {"-br"}};
};



TEST_F(X11ServerTest, ClientTypesIntoATerminalAndSeesTheText) {
    ASSERT_TRUE(std::filesystem::exists(LUMIVO_CLIENT_BINARY));
    // A terminal in the view's top-left corner: white, 30 columns by 8 rows of the fixed font.
    const std::string shellHome = home.Path() + "/shell";
    std::filesystem::create_directories(shellHome);
    ChildProcess xterm("/usr/bin/xterm",
                       {"-geometry", "30x8+0+0", "-bg", "white", "-fg", "black", "-e", "/bin/sh",
                        "-c", "cd '" + shellHome + "' && exec /bin/sh"},
                       {{"HOME", shellHome}, {"PS1", "$ "}, {"ENV", ""}});
    auto server = StartX11Server();

    const std::string snapshot = home.Path() + "/view.png";
    {
        ChildProcess store(LUMIVO_CLIENT_BINARY, {"--store-settings"}, Env());
        store.Write("127.0.0.1\n" + std::to_string(port) + "\n" + kTestPassword + "\n");
        store.CloseInput();
        ASSERT_EQ(store.Wait(10s), 0);
    }
    ChildProcess client(LUMIVO_CLIENT_BINARY, {"--headless", "--snapshot", snapshot}, Env());
    // Reads the snapshot until match accepts it; false after the timeout.
    RgbPicture shot;
    const auto waitForView = [&](const std::function<bool(const RgbPicture&)>& match) {
        const auto end = std::chrono::steady_clock::now() + kLoop;
        do {
            if (ReadPng(snapshot, shot) && shot.width == kViewWidth && shot.height == kViewHeight &&
                match(shot)) {
                return true;
            }
            std::this_thread::sleep_for(20ms);
        } while (std::chrono::steady_clock::now() < end);
        return false;
    };
    const auto pixel = [](const RgbPicture& p, int x, int y) {  // upright: row 0 on top
        return &p.rgb[(static_cast<size_t>(y) * p.width + x) * 3];
    };
    // Its white and then its prompt on the first row have reached the client's view.
    ASSERT_TRUE(waitForView([&](const RgbPicture& p) {
        return pixel(p, 100, 20)[0] == 255 && pixel(p, 100, 20)[1] == 255;
    })) << "the terminal never appeared in the client's view";
    ASSERT_TRUE(waitForView([&](const RgbPicture& p) {
        int dark = 0;
        for (int y = 0; y < 13; ++y) {
            for (int x = 0; x < kTermWidth; ++x) dark += pixel(p, x, y)[0] < 128 ? 1 : 0;
        }
        return dark > 10;
    })) << "no prompt in the terminal";
    const RgbPicture before = shot;

    // No window manager: the keyboard follows the pointer, so the tap puts it on the terminal.
    // The client sends the keys pressed within one of its ticks together, in code order, so
    // each character waits for its echo to come back in the blocks before the next is typed.
    client.Write("tap 120 90\n");
    for (const char c : std::string("echo lumivo_42 >typed\n")) {
        const RgbPicture previous = shot;
        client.Write(KeyCommandFor(c));
        ASSERT_TRUE(waitForView([&](const RgbPicture& p) {
            return ChangedPixels(previous, p, 0, 0, kTermWidth, kTermHeight) > 0;
        })) << "no echo of '"
            << c << "' in the client's view";
    }
    EXPECT_TRUE(WaitForFile(
        shellHome + "/typed", [](const std::string& t) { return t == "lumivo_42\n"; }, kLoop))
        << "the terminal did not run the typed line";
    // The typed line and the next prompt show in the terminal's first two rows.
    EXPECT_TRUE(waitForView([&](const RgbPicture& p) {
        return ChangedPixels(before, p, 0, 0, kTermWidth, 2 * 13) > 200;
    }));
    // Outside the terminal the view stayed as it was.
    EXPECT_EQ(ChangedPixels(before, shot, 0, kTermHeight + 8, kViewWidth, kViewHeight), 0);
    EXPECT_EQ(ChangedPixels(before, shot, kTermWidth + 8, 0, kViewWidth, kViewHeight), 0);
    if (const char* keep = std::getenv("LUMIVO_KEEP_SNAPSHOT")) {
        std::filesystem::copy_file(snapshot, keep,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    client.Write("quit\n");
    EXPECT_EQ(client.Wait(20s), 0);
    EXPECT_EQ(server->Stop(SIGTERM), 0);
}

TEST_F(X11ServerTest, ScreenSizeChangeReachesTheNextLoginReply) {
    auto server = StartX11Server({"--screen", "x11", "--input", "xtest"});
    const ClientSettings settings{0, 0, 240, 160, 240, 160, 1, 0};
    const auto replySize = [&](int32_t& width, int32_t& height) {
        WireClient client;
        ASSERT_TRUE(client.Connect(port));
        ASSERT_TRUE(client.SendFrame(PTYPE_INITIALIZATION, LoginPayload(kTestPassword, settings)));
        auto reply = client.ReadFrame(10s);
        ASSERT_TRUE(reply);
        ASSERT_EQ(reply->type, PTYPE_SERVERREPLY);
        const auto parsed = ParseServerReply(reply->payload.data(), 16);
        ASSERT_TRUE(parsed);
        width = parsed->screenWidth;
        height = parsed->screenHeight;
        client.Close();
        ASSERT_TRUE(server->WaitForLine("Disconnected.", 10s));
    };
    int32_t width = 0, height = 0;
    replySize(width, height);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);

    Display* tool = XOpenDisplay(nullptr);
    ASSERT_NE(tool, nullptr);
    ASSERT_TRUE(ResizeScreen(tool, 400, 300));
    XCloseDisplay(tool);
    // The server hears of the change asynchronously; a login shortly after may still see the
    // old size, a later one must see the new.
    const auto end = std::chrono::steady_clock::now() + kStart;
    do {
        replySize(width, height);
    } while (width != 400 && std::chrono::steady_clock::now() < end);
    EXPECT_EQ(width, 400);
    EXPECT_EQ(height, 300);
    EXPECT_EQ(server->Stop(SIGTERM), 0);
}

TEST_F(X11ServerTest, ScreenSizeChangeDuringASessionSendsTheClientANewReply) {
    auto server = StartX11Server({"--screen", "x11", "--input", "xtest"});
    WireClient client;
    ASSERT_TRUE(client.Connect(port));
    ASSERT_TRUE(client.SendFrame(PTYPE_INITIALIZATION,
                                 LoginPayload(kTestPassword, {0, 0, 240, 160, 240, 160, 1, 0})));
    auto reply = client.ReadFrame(10s);
    ASSERT_TRUE(reply && reply->type == PTYPE_SERVERREPLY);
    EXPECT_EQ(ParseServerReply(reply->payload.data(), 16), (ServerReply{96, 640, 480, 0}));

    Display* tool = XOpenDisplay(nullptr);
    ASSERT_NE(tool, nullptr);
    ASSERT_TRUE(ResizeScreen(tool, 400, 300));
    XCloseDisplay(tool);
    // Blocks of the old grid may still come first; then the new reply, and blocks of the new
    // grid (5 x 4 blocks of 96) only.
    std::optional<ServerReply> again;
    const auto end = std::chrono::steady_clock::now() + kStart;
    while (!again && std::chrono::steady_clock::now() < end) {
        auto frame = client.ReadFrame(kStart);
        ASSERT_TRUE(frame) << "no new reply";
        if (frame->type == PTYPE_SERVERREPLY) again = ParseServerReply(frame->payload.data(), 16);
    }
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, (ServerReply{96, 400, 300, 0}));
    for (int n = 0; n < 5; ++n) {
        auto frame = client.ReadFrame(10s);
        ASSERT_TRUE(frame);
        ASSERT_EQ(frame->type, PTYPE_BLOCKUPDATE);
        EXPECT_LT(GetU16(frame->payload.data()), 5 * 4);
    }
    EXPECT_EQ(server->Stop(SIGTERM), 0);
}

TEST_F(X11ServerTest, DisplayThatGoesAwayEndsTheServerInOrder) {
    auto server = StartX11Server();
    // A client is logged in and being served when the display ends.
    WireClient client;
    ASSERT_TRUE(client.Connect(port));
    ASSERT_TRUE(client.SendFrame(PTYPE_INITIALIZATION,
                                 LoginPayload(kTestPassword, {0, 0, 240, 160, 240, 160, 1, 0})));
    ASSERT_TRUE(client.ReadFrame(10s));
    // The settings file removed under the running server comes back at its shutdown.
    const std::string file = configDir + "/svconfig.cfg";
    std::filesystem::remove(file);
    xvfb.Kill(SIGKILL);
    EXPECT_TRUE(server->WaitForLine("The X display " + xvfb.Display() + " has gone away.", kStart));
    EXPECT_EQ(server->Wait(kStart), 1);
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(std::filesystem::file_size(file), 100u);
    EXPECT_TRUE(client.WaitForClose(10s));
}

TEST_F(X11ServerTest, DisplayThatGoesAwayIsNoticedWithNoClient) {
    // Nothing is captured without a client: the server hears of the end on the connection.
    auto server = StartX11Server();
    std::filesystem::remove(configDir + "/svconfig.cfg");  // written again at the shutdown
    xvfb.Kill(SIGTERM);
    EXPECT_TRUE(server->WaitForLine("The X display " + xvfb.Display() + " has gone away.", kStart));
    EXPECT_EQ(server->Wait(kStart), 1);
    EXPECT_EQ(std::filesystem::file_size(configDir + "/svconfig.cfg"), 100u);
}

// The server with or without a logged-in client when its display stops answering; the client
// asks for a preview then, so that the server's capture waits on the display.
struct FrozenCase {
    const char* name;
    bool client;
};

class X11FrozenDisplayTest : public X11ServerTest, public testing::WithParamInterface<FrozenCase> {
  protected:
    // Starts the server (logging the client in when the case has one), removes the settings
    // file, which the shutdown writes again, and stops the display's process.
    std::unique_ptr<ChildProcess> StartAndFreeze() {
        auto server = StartX11Server();
        if (GetParam().client) {
            EXPECT_TRUE(client.Connect(port));
            EXPECT_TRUE(
                client.SendFrame(PTYPE_INITIALIZATION,
                                 LoginPayload(kTestPassword, {0, 0, 240, 160, 240, 160, 1, 0})));
            EXPECT_TRUE(client.ReadFrame(10s));
        }
        std::filesystem::remove(SettingsFile());
        EXPECT_TRUE(xvfb.Freeze());
        frozenAt = std::chrono::steady_clock::now();
        if (GetParam().client) {
            EXPECT_TRUE(client.SendFrame(PTYPE_REQUESTFULLSHOT, {}));
        }
        return server;
    }
    [[nodiscard]] std::string SettingsFile() const { return configDir + "/svconfig.cfg"; }
    // Milliseconds from the display's stop (or from start) until now.
    static long long MsSince(std::chrono::steady_clock::time_point start) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - start)
            .count();
    }

    WireClient client;
    std::chrono::steady_clock::time_point frozenAt;
};

TEST_P(X11FrozenDisplayTest, QuitSignalIsAnsweredWithTheSettingsSaved) {
    auto server = StartAndFreeze();
    const auto signalled = std::chrono::steady_clock::now();
    EXPECT_EQ(server->Stop(SIGTERM, kQuitBound), 0) << "no orderly end within the bound";
    std::cout << "quit answered " << MsSince(signalled) << " ms after SIGTERM\n";
    ASSERT_TRUE(std::filesystem::exists(SettingsFile()));
    EXPECT_EQ(std::filesystem::file_size(SettingsFile()), 100u);
    for (const std::string& line : server->Lines()) {
        EXPECT_EQ(line.find("has gone away"), std::string::npos) << "a quit, not a lost display";
    }
}

TEST_P(X11FrozenDisplayTest, DisplayThatStopsAnsweringIsTreatedAsGone) {
    auto server = StartAndFreeze();
    EXPECT_TRUE(server->WaitForLine("The X display " + xvfb.Display() + " has gone away.", kStart));
    EXPECT_EQ(server->Wait(kStart), 1);
    std::cout << "server ended " << MsSince(frozenAt) << " ms after the display stopped\n";
    ASSERT_TRUE(std::filesystem::exists(SettingsFile()));
    EXPECT_EQ(std::filesystem::file_size(SettingsFile()), 100u);
    if (GetParam().client) {
        EXPECT_TRUE(client.WaitForClose(10s));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, X11FrozenDisplayTest,
                         testing::Values(FrozenCase{"NoClient", false},
                                         FrozenCase{"LoggedInClient", true}),
                         [](const testing::TestParamInfo<FrozenCase>& param) {
                             return std::string(param.param.name);
                         });

TEST_F(X11ServerTest, WithoutADisplayTheServerSaysWhatToDo) {
    auto env = Env();
    env["DISPLAY"] = "";
    ChildProcess server(LUMIVO_SERVER_BINARY, {"--headless"}, env);
    EXPECT_EQ(server.Wait(kStart), 1);
    ChildProcess bogus(LUMIVO_SERVER_BINARY, {"--headless", "--input", "telepathy"}, Env());
    EXPECT_EQ(bogus.Wait(kStart), 1);
}

}  // namespace
}  // namespace lumivo
