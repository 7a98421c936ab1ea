// The real headless LumivoServer serving a private headless sway by default (a Wayland session
// without an X display): the headless LumivoMobile types into a foot terminal through the whole
// loop and the terminal runs the line; an output size change reaches the next login's reply; a
// compositor that goes away ends the server in order with its settings saved.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "common/messages.h"
#include "tests/integration/key_commands.h"
#include "tests/integration/png_fixture.h"
#include "tests/integration/process.h"
#include "tests/integration/server_fixture.h"
#include "tests/integration/wire_client.h"
#include "tests/support/headless_sway.h"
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

constexpr int kViewWidth = 240;  // the headless client's portrait view
constexpr int kViewHeight = 268;

// Polls until done() holds (true) or the bound passes (false).
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class WaylandServerTest : public HeadlessServerTest {
  protected:
    void SetUp() override {
        HeadlessServerTest::SetUp();
        ASSERT_TRUE(sway.Started()) << sway.Log();
    }
    std::map<std::string, std::string> SwayEnv() const {
        std::map<std::string, std::string> env = Env();
        for (const auto& [name, value] : sway.ClientEnv()) env[name] = value;
        return env;
    }
    // The server with no --screen: the session's compositor, its virtual pointer and keyboard.
    std::unique_ptr<ChildProcess> StartWaylandServer() {
        auto server = std::make_unique<ChildProcess>(
            LUMIVO_SERVER_BINARY, std::vector<std::string>{"--headless"}, SwayEnv());
        EXPECT_TRUE(server->WaitForLine(
            "Serving the Wayland compositor wayland-1 (HEADLESS-1, 640 x 480, screen copy).",
            kStart));
        EXPECT_TRUE(server->WaitForLine("Listening.", kStart));
        return server;
    }
    // The screen size in the reply to a fresh login; a headless server says when it is over.
    void ReplySize(ChildProcess& server, int32_t& width, int32_t& height, bool headless = true) {
        WireClient client;
        ASSERT_TRUE(client.Connect(port));
        ASSERT_TRUE(client.SendFrame(
            PTYPE_INITIALIZATION, LoginPayload(kTestPassword, {0, 0, 240, 160, 240, 160, 1, 0})));
        auto reply = client.ReadFrame(10s);
        ASSERT_TRUE(reply);
        ASSERT_EQ(reply->type, PTYPE_SERVERREPLY);
        const auto parsed = ParseServerReply(reply->payload.data(), 16);
        ASSERT_TRUE(parsed);
        width = parsed->screenWidth;
        height = parsed->screenHeight;
        client.Close();
        if (headless) {
            ASSERT_TRUE(server.WaitForLine("Disconnected.", 10s));
        }
    }

    HeadlessSway sway{640, 480};
};


TEST_F(WaylandServerTest, ClientTypesIntoATerminalThatRunsTheLine) {
    ASSERT_TRUE(std::filesystem::exists(LUMIVO_CLIENT_BINARY));
    // The terminal runs as sway's user, in a directory of its own that it can write.
    const std::string shellDir = sway.RuntimeDir() + "/shell";
    std::filesystem::create_directories(shellDir);
    GiveToOperatingUser(shellDir);
    ASSERT_FALSE(
        sway.Message(
                {"exec", "cd '" + shellDir +
                             "' && LANG=C.UTF-8 PS1='$ ' ENV= exec foot --app-id=lumivo-term -- "
                             "/bin/sh"})
            .empty());
    ASSERT_TRUE(WaitFor(
        [&] {
            return sway.Message({"-t", "get_tree"}).find("lumivo-term") != std::string::npos;
        },
        kStart));
    auto server = StartWaylandServer();
    {
        ChildProcess store(LUMIVO_CLIENT_BINARY, {"--store-settings"}, Env());
        store.Write("127.0.0.1\n" + std::to_string(port) + "\n" + kTestPassword + "\n");
        store.CloseInput();
        ASSERT_EQ(store.Wait(10s), 0);
    }
    const std::string snapshot = home.Path() + "/view.png";
    ChildProcess client(LUMIVO_CLIENT_BINARY, {"--headless", "--snapshot", snapshot}, Env());
    // The terminal's dark background fills the view once the first blocks are in.
    RgbPicture shot;
    ASSERT_TRUE(WaitFor(
        [&] {
            if (!ReadPng(snapshot, shot) || shot.width != kViewWidth) return false;
            int dark = 0;
            for (size_t i = 0; i < shot.rgb.size(); i += 3) dark += shot.rgb[i] < 0x40 ? 1 : 0;
            return dark > kViewWidth * kViewHeight / 2;
        },
        kLoop))
        << "the terminal never reached the client's view";
    // A tap on the terminal, then the line. The client sends the keys pressed within one of
    // its ticks together, in code order, so each character waits for its echo to come back in
    // the blocks before the next is typed.
    client.Write("tap 120 130\n");
    for (const char c : std::string("echo lumivo_42 >typed\n")) {
        const RgbPicture previous = shot;
        client.Write(KeyCommandFor(c));
        ASSERT_TRUE(WaitFor(
            [&] {
                return ReadPng(snapshot, shot) && shot.width == kViewWidth &&
                       shot.rgb != previous.rgb;
            },
            kLoop))
            << "no echo of '" << c << "' in the client's view";
    }
    if (const char* keep = std::getenv("LUMIVO_KEEP_SNAPSHOT")) {
        std::filesystem::copy_file(snapshot, keep,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    EXPECT_TRUE(WaitFor([&] { return FileText(shellDir + "/typed") == "lumivo_42\n"; }, kLoop))
        << "the terminal did not run the typed line; typed: " << FileText(shellDir + "/typed");
    // The typed line shows in the view: light text on the top rows.
    EXPECT_TRUE(WaitFor(
        [&] {
            if (!ReadPng(snapshot, shot) || shot.width != kViewWidth) return false;
            int light = 0;
            for (int y = 0; y < 40; ++y) {
                for (int x = 0; x < kViewWidth; ++x) {
                    light += shot.rgb[(static_cast<size_t>(y) * kViewWidth + x) * 3] > 0x80 ? 1 : 0;
                }
            }
            return light > 100;
        },
        kLoop));
    client.Write("quit\n");
    EXPECT_EQ(client.Wait(20s), 0);
    EXPECT_EQ(server->Stop(SIGTERM), 0);
}

TEST_F(WaylandServerTest, OutputSizeChangeReachesTheNextLoginReply) {
    auto server = StartWaylandServer();
    int32_t width = 0, height = 0;
    ReplySize(*server, width, height);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
    ASSERT_FALSE(sway.Message({"output", "HEADLESS-1", "resolution", "800x600"}).empty());
    // The server hears of the change asynchronously; a login shortly after may still see the
    // old size, a later one must see the new.
    const auto end = std::chrono::steady_clock::now() + kStart;
    do {
        ReplySize(*server, width, height);
    } while (width != 800 && std::chrono::steady_clock::now() < end);
    EXPECT_EQ(width, 800);
    EXPECT_EQ(height, 600);
    EXPECT_EQ(server->Stop(SIGTERM), 0);
}

TEST_F(WaylandServerTest, CompositorThatGoesAwayEndsTheServerInOrder) {
    auto server = StartWaylandServer();
    // A client is logged in and being served when the compositor ends.
    WireClient client;
    ASSERT_TRUE(client.Connect(port));
    ASSERT_TRUE(client.SendFrame(PTYPE_INITIALIZATION,
                                 LoginPayload(kTestPassword, {0, 0, 240, 160, 240, 160, 1, 0})));
    ASSERT_TRUE(client.ReadFrame(10s));
    // The settings file removed under the running server comes back at its shutdown.
    const std::string file = configDir + "/svconfig.cfg";
    std::filesystem::remove(file);
    sway.Kill(SIGKILL);
    EXPECT_TRUE(server->WaitForLine("The Wayland compositor wayland-1 has gone away.", kStart));
    EXPECT_EQ(server->Wait(kStart), 1);
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(std::filesystem::file_size(file), 100u);
    EXPECT_TRUE(client.WaitForClose(10s));
}

TEST_F(WaylandServerTest, WindowedServerServesTheCompositorAndEndsWithIt) {
    // The window opens on an X display of another size; what it serves is the session's
    // compositor, whose end ends the program in order.
    XvfbServer xvfb{"800x600x24"};
    ASSERT_TRUE(xvfb.Started()) << xvfb.Log();
    auto env = SwayEnv();
    env["DISPLAY"] = xvfb.Display();
    ChildProcess server(LUMIVO_SERVER_BINARY, {}, env);
    int32_t width = 0, height = 0;
    WireClient probe;
    ASSERT_TRUE(probe.Connect(port, kStart));  // the window is up once its server listens
    probe.Close();
    ReplySize(server, width, height, false);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
    const std::string file = configDir + "/svconfig.cfg";
    std::filesystem::remove(file);
    sway.Kill(SIGKILL);
    EXPECT_TRUE(server.WaitForLine("The Wayland compositor wayland-1 has gone away.", kStart));
    EXPECT_EQ(server.Wait(kStart), 1);
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(std::filesystem::file_size(file), 100u);
}

TEST_F(WaylandServerTest, AWaylandSessionWithoutScreenCopyIsNotServedThroughX11) {
    // A compositor that cannot be reached beside no X display, and one asked for by name that is
    // not there: each ends at once with its message.
    auto env = Env();
    env["DISPLAY"] = "";
    env["XDG_RUNTIME_DIR"] = sway.RuntimeDir();
    env["WAYLAND_DISPLAY"] = "wayland-9";
    ChildProcess unreachable(LUMIVO_SERVER_BINARY, {"--headless"}, env);
    EXPECT_EQ(unreachable.Wait(kStart), 1);
    ChildProcess named(LUMIVO_SERVER_BINARY, {"--headless", "--screen", "wayland"}, env);
    EXPECT_EQ(named.Wait(kStart), 1);
    ChildProcess gnome(LUMIVO_SERVER_BINARY, {"--headless", "--screen", "gnome"}, SwayEnv());
    EXPECT_EQ(gnome.Wait(kStart), 1);
}

}  // namespace
}  // namespace lumivo
