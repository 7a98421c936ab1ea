// The GNOME desktop served for real: each test runs inside its own headless Mutter (started by
// run-in-gnome-session with a private bus, PipeWire and WirePlumber). The screen source is
// checked against pictures the test puts on the screen itself, full-screen and unscaled, so the
// picture file is the oracle for every captured pixel; the real server and client then type
// into a terminal, and a compositor killed under the server ends it in order.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>

#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include "common/messages.h"
#include "platform/gnome/gnome_desktop.h"
#include "tests/integration/key_commands.h"
#include "tests/integration/png_fixture.h"
#include "tests/integration/process.h"
#include "tests/integration/server_fixture.h"
#include "tests/integration/wire_client.h"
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
constexpr int kScreenWidth = 1024;  // the session's virtual monitor
constexpr int kScreenHeight = 768;
constexpr int kViewWidth = 240;  // the headless client's portrait view of the top-left corner
constexpr int kViewHeight = 268;

QCoreApplication& App() {
    static int argc = 1;
    static char name[] = "gnome_session_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// Runs the event loop until done() holds (true) or the bound passes (false).
bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

// The screen as the source delivers it, upright in red, green, blue (the fixtures' order).
bool Capture(IScreenSource& source, RgbPicture& out) {
    int width = 0;
    int height = 0;
    if (!source.GetScreenSize(width, height)) return false;
    std::vector<uint8_t> bgr(static_cast<size_t>(width) * height * 3);
    if (!source.CopyRect(0, 0, width, height, bgr.data())) return false;
    out.width = width;
    out.height = height;
    out.rgb.resize(bgr.size());
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = &bgr[static_cast<size_t>(height - 1 - y) * width * 3];
        uint8_t* dst = &out.rgb[static_cast<size_t>(y) * width * 3];
        for (int x = 0; x < width; ++x) {
            dst[3 * x] = row[3 * x + 2];
            dst[3 * x + 1] = row[3 * x + 1];
            dst[3 * x + 2] = row[3 * x];
        }
    }
    return true;
}

int DifferingPixels(const RgbPicture& a, const RgbPicture& b) {
    if (a.width != b.width || a.height != b.height) return -1;
    int differ = 0;
    for (size_t i = 0; i < a.rgb.size(); i += 3) {
        differ +=
            (a.rgb[i] != b.rgb[i] || a.rgb[i + 1] != b.rgb[i + 1] || a.rgb[i + 2] != b.rgb[i + 2])
                ? 1
                : 0;
    }
    return differ;
}

class GnomeScreenTest : public testing::Test {
  protected:
    void SetUp() override {
        App();
        ASSERT_NE(std::getenv("LUMIVO_MUTTER_PID"), nullptr) << "not inside run-in-gnome-session";
    }
    TempDir dir{"gnome-screen"};
};

TEST_F(GnomeScreenTest, CapturesThePictureOnScreenAndReportsWhereItChanged) {
    GnomeDesktop desktop;
    ASSERT_EQ(OpenGnomeDesktop(desktop), "");
    EXPECT_EQ(desktop.description, "Serving the GNOME desktop (1024 x 768, Mutter screen cast).");
    IScreenSource& screen = *desktop.screen;
    bool woken = false;
    screen.SetChangeWake([&] { woken = true; });

    // Two pictures of the screen's size that differ in one rectangle only.
    const RgbPicture first = MakeTestPicture(kScreenWidth, kScreenHeight, 21);
    RgbPicture second = first;
    const ScreenRect changed{300, 200, 130, 90};
    for (int y = changed.y; y < changed.y + changed.height; ++y) {
        for (int x = changed.x; x < changed.x + changed.width; ++x) {
            for (int c = 0; c < 3; ++c) {
                uint8_t& v = second.rgb[(static_cast<size_t>(y) * kScreenWidth + x) * 3 + c];
                v = static_cast<uint8_t>(255 - v);
            }
        }
    }
    ASSERT_TRUE(WritePng(dir.Path() + "/first.png", first));
    ASSERT_TRUE(WritePng(dir.Path() + "/second.png", second));
    ChildProcess shower(LUMIVO_SHOW_PICTURE,
                        {dir.Path() + "/first.png", dir.Path() + "/second.png"},
                        // Qt's Wayland client keeps allocations to the end that the
                        // sanitizer build would report as the tool's leaks.
                        {{"QT_QPA_PLATFORM", "wayland"}, {"ASAN_OPTIONS", "detect_leaks=0"}});

    RgbPicture shot;
    ScreenChanges changes;
    int lastDiffer = -2;
    const auto showing = [&](const RgbPicture& picture) {
        return RunUntil(
            [&] {
                screen.TakeChanges(changes);
                return Capture(screen, shot) && (lastDiffer = DifferingPixels(shot, picture)) == 0;
            },
            kStart);
    };
    ASSERT_TRUE(showing(first)) << lastDiffer << " pixels differ from the picture on screen";
    EXPECT_TRUE(woken) << "the stream's pictures never woke the server";

    // Reports from now on cover what changes: either "unknown" or rectangles that hold the
    // changed one.
    screen.TakeChanges(changes);
    std::vector<ScreenRect> reported;
    bool unknown = false;
    shower.Write("next\n");
    ASSERT_TRUE(RunUntil(
        [&] {
            screen.TakeChanges(changes);
            unknown = unknown || !changes.known;
            reported.insert(reported.end(), changes.rects.begin(), changes.rects.end());
            return Capture(screen, shot) && (lastDiffer = DifferingPixels(shot, second)) == 0;
        },
        kStart))
        << lastDiffer << " pixels differ from the changed picture";
    if (!unknown) {
        int uncovered = 0;
        for (int y = changed.y; y < changed.y + changed.height; ++y) {
            for (int x = changed.x; x < changed.x + changed.width; ++x) {
                uncovered += std::none_of(reported.begin(), reported.end(),
                                          [&](const ScreenRect& r) {
                                              return x >= r.x && x < r.x + r.width && y >= r.y &&
                                                     y < r.y + r.height;
                                          })
                                 ? 1
                                 : 0;
            }
        }
        EXPECT_EQ(uncovered, 0) << "changed pixels outside every reported rectangle";
    }
    RecordProperty("damage", unknown ? "unknown" : "rectangles");
    // A part that reaches past the screen comes out black there.
    std::vector<uint8_t> corner(20 * 10 * 3, 0x55);
    ASSERT_TRUE(screen.CopyRect(kScreenWidth - 10, -5, 20, 10, corner.data()));
    for (int k = 0; k < 10; ++k) {  // row k from the bottom: screen row 4 - k
        for (int i = 0; i < 20; ++i) {
            const uint8_t* p = &corner[(static_cast<size_t>(k) * 20 + i) * 3];
            const int y = 4 - k;
            const int x = kScreenWidth - 10 + i;
            if (y < 0 || x >= kScreenWidth) {
                EXPECT_TRUE(p[0] == 0 && p[1] == 0 && p[2] == 0) << x << "," << y;
            } else {
                const uint8_t* want = &second.rgb[(static_cast<size_t>(y) * kScreenWidth + x) * 3];
                EXPECT_TRUE(p[0] == want[2] && p[1] == want[1] && p[2] == want[0]) << x << "," << y;
            }
        }
    }
    shower.CloseInput();
    EXPECT_EQ(shower.Wait(20s), 0);
}

TEST_F(GnomeScreenTest, PointerLandsWhereItIsSentWithItsButtons) {
    GnomeDesktop desktop;
    ASSERT_EQ(OpenGnomeDesktop(desktop), "");
    const RgbPicture picture = MakeTestPicture(kScreenWidth, kScreenHeight, 5);
    ASSERT_TRUE(WritePng(dir.Path() + "/picture.png", picture));
    ChildProcess shower(LUMIVO_SHOW_PICTURE, {dir.Path() + "/picture.png"},
                        {{"QT_QPA_PLATFORM", "wayland"}, {"ASAN_OPTIONS", "detect_leaks=0"}});
    // The full-screen window is there once the screen shows its picture.
    RgbPicture shot;
    ASSERT_TRUE(RunUntil(
        [&] { return Capture(*desktop.screen, shot) && DifferingPixels(shot, picture) == 0; },
        kStart));
    IInputInjector& input = *desktop.injector;
    // Positions past the screen are clamped to its last pixel.
    const struct {
        int x, y;
        MouseButton button;
        std::string at;
    } cases[] = {{300, 200, MouseButton::kLeft, "300 200 left"},
                 {5, 700, MouseButton::kRight, "5 700 right"},
                 {5000, -40, MouseButton::kLeft, "1023 0 left"}};
    for (const auto& c : cases) {
        input.SetCursorPos(c.x, c.y);
        input.MouseButtonEvent(c.button, true);
        input.MouseButtonEvent(c.button, false);
        // The tool's lines come on its own pipe; the event loop runs meanwhile for the pacing.
        std::string line;
        ASSERT_TRUE(
            RunUntil([&] { return shower.ReadLine(line, 20ms) && line != "shown 0"; }, kStart))
            << c.at;
        EXPECT_EQ(line, "press " + c.at);
        ASSERT_TRUE(RunUntil([&] { return shower.ReadLine(line, 20ms); }, kStart))
            << "no release at " << c.at;
        EXPECT_EQ(line, "release " + c.at);
    }
    shower.CloseInput();
    EXPECT_EQ(shower.Wait(20s), 0);
}

// Windows virtual-key strokes for a line typed on a US keyboard: (code, shift).
std::vector<std::pair<int, bool>> StrokesFor(const std::string& text) {
    std::vector<std::pair<int, bool>> strokes;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (std::islower(u)) {
            strokes.emplace_back(std::toupper(u), false);
        } else if (std::isdigit(u)) {
            strokes.emplace_back(u, false);
        } else if (c == ' ') {
            strokes.emplace_back(0x20, false);
        } else if (c == '\n') {
            strokes.emplace_back(0x0D, false);
        } else if (c == '>') {
            strokes.emplace_back(0xBE, true);  // VK_OEM_PERIOD
        } else if (c == '_') {
            strokes.emplace_back(0xBD, true);  // VK_OEM_MINUS
        } else {
            ADD_FAILURE() << "no key for " << c;
        }
    }
    return strokes;
}

bool FileHolds(const std::string& path, const std::string& content) {
    std::ifstream in(path, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return in && text == content;
}

TEST_F(GnomeScreenTest, KeysTypedAtOnceRightAfterTheStartAllArriveInOrder) {
    const std::string shellHome = dir.Path() + "/shell";
    std::filesystem::create_directories(shellHome);
    ChildProcess terminal(
        "/usr/bin/foot",
        {"--fullscreen", "/bin/sh", "-c", "cd '" + shellHome + "' && exec /bin/sh"},
        {{"HOME", shellHome}, {"PS1", "$ "}, {"ENV", ""}, {"LANG", "C.UTF-8"}});
    {
        // A first session sees the terminal's prompt drawn, so that it has the keyboard.
        GnomeDesktop watch;
        ASSERT_EQ(OpenGnomeDesktop(watch), "");
        RgbPicture shot;
        ASSERT_TRUE(RunUntil(
            [&] {
                if (!Capture(*watch.screen, shot)) return false;
                int differ = 0;
                for (size_t i = 0; i < 20 * shot.rgb.size() / shot.height; i += 3) {
                    differ += shot.rgb[i] != shot.rgb[0] ? 1 : 0;
                }
                return differ > 10;
            },
            kStart))
            << "the terminal never showed its prompt";
    }
    // A new session's input, every key of the line sent at once.
    GnomeDesktop desktop;
    ASSERT_EQ(OpenGnomeDesktop(desktop), "");
    IInputInjector& input = *desktop.injector;
    for (const auto& [code, shift] : StrokesFor("echo lumivo_7 >burst\n")) {
        if (shift) input.KeyEvent(0x10, true);
        input.KeyEvent(code, true);
        input.KeyEvent(code, false);
        if (shift) input.KeyEvent(0x10, false);
    }
    EXPECT_TRUE(RunUntil([&] { return FileHolds(shellHome + "/burst", "lumivo_7\n"); }, kLoop))
        << "the line typed at the start did not arrive whole";
}

// The real programs: the headless server with --screen gnome, the headless client.
class GnomeServerTest : public HeadlessServerTest {
  protected:
    void SetUp() override {
        HeadlessServerTest::SetUp();
        ASSERT_NE(std::getenv("LUMIVO_MUTTER_PID"), nullptr) << "not inside run-in-gnome-session";
    }
    // The server started with args, the session's environment changed by sessionEnv.
    std::unique_ptr<ChildProcess> StartGnomeServer(
        std::vector<std::string> args = {"--headless", "--screen", "gnome"},
        const std::map<std::string, std::string>& sessionEnv = {}) {
        std::map<std::string, std::string> env = Env();
        for (const auto& [name, value] : sessionEnv) env[name] = value;
        auto server = std::make_unique<ChildProcess>(LUMIVO_SERVER_BINARY, std::move(args), env);
        EXPECT_TRUE(server->WaitForLine(
            "Serving the GNOME desktop (1024 x 768, Mutter screen cast).", kStart));
        if (!server->WaitForLine("Listening.", kStart)) {
            std::string said;
            for (const std::string& line : server->Lines()) said += "\n  " + line;
            ADD_FAILURE() << "the server did not listen; it said:" << said;
        }
        return server;
    }
    // Kills the process whose pid the session put in pidVariable while the server serves a
    // logged-in client: the server says text, saves its settings and ends with status 1.
    void ExpectEndInOrder(ChildProcess& server, const char* pidVariable, const std::string& text) {
        WireClient client;
        ASSERT_TRUE(client.Connect(port));
        ASSERT_TRUE(client.SendFrame(
            PTYPE_INITIALIZATION, LoginPayload(kTestPassword, {0, 0, 240, 160, 240, 160, 1, 0})));
        ASSERT_TRUE(client.ReadFrame(10s));
        // The settings file removed under the running server comes back at its shutdown.
        const std::string file = configDir + "/svconfig.cfg";
        std::filesystem::remove(file);
        const char* pid = std::getenv(pidVariable);
        ASSERT_NE(pid, nullptr);
        ASSERT_EQ(::kill(std::atoi(pid), SIGKILL), 0);
        EXPECT_TRUE(server.WaitForLine(text, kStart));
        EXPECT_EQ(server.Wait(kStart), 1);
        ASSERT_TRUE(std::filesystem::exists(file));
        EXPECT_EQ(std::filesystem::file_size(file), 100u);
        EXPECT_TRUE(client.WaitForClose(10s));
    }
    static bool WaitForFile(const std::string& path, const std::string& content,
                            std::chrono::milliseconds timeout) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        do {
            std::ifstream in(path, std::ios::binary);
            const std::string text{std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>()};
            if (in && text == content) return true;
            std::this_thread::sleep_for(50ms);
        } while (std::chrono::steady_clock::now() < end);
        return false;
    }
};



TEST_F(GnomeServerTest, ClientClicksAndTypesIntoATerminal) {
    ASSERT_TRUE(std::filesystem::exists(LUMIVO_CLIENT_BINARY));
    const std::string shellHome = home.Path() + "/shell";
    std::filesystem::create_directories(shellHome);
    // A full-screen terminal: its first rows lie in the client's view of the top-left corner.
    ChildProcess terminal(
        "/usr/bin/foot",
        {"--fullscreen", "/bin/sh", "-c", "cd '" + shellHome + "' && exec /bin/sh"},
        {{"HOME", shellHome}, {"PS1", "$ "}, {"ENV", ""}, {"LANG", "C.UTF-8"}});
    auto server = StartGnomeServer();
    {
        ChildProcess store(LUMIVO_CLIENT_BINARY, {"--store-settings"}, Env());
        store.Write("127.0.0.1\n" + std::to_string(port) + "\n" + kTestPassword + "\n");
        store.CloseInput();
        ASSERT_EQ(store.Wait(10s), 0);
    }
    const std::string snapshot = home.Path() + "/view.png";
    ChildProcess client(LUMIVO_CLIENT_BINARY, {"--headless", "--snapshot", snapshot}, Env());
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
    // The prompt shows: the terminal's first row is not of one colour.
    ASSERT_TRUE(waitForView([&](const RgbPicture& p) {
        int differ = 0;
        for (int y = 0; y < 20; ++y) {
            for (int x = 0; x < kViewWidth; ++x) {
                const size_t k = (static_cast<size_t>(y) * p.width + x) * 3;
                differ += p.rgb[k] != p.rgb[(static_cast<size_t>(y) * p.width + kViewWidth - 1) * 3]
                              ? 1
                              : 0;
            }
        }
        return differ > 10;
    })) << "no prompt of the terminal in the client's view";
    const RgbPicture before = shot;

    // The tap puts the pointer on the terminal and clicks it; each character then waits for its
    // echo in the client's view (the client sends the keys of one of its ticks in code order).
    client.Write("tap 120 120\n");
    for (const char c : std::string("echo lumivo_42 >typed\n")) {
        const RgbPicture previous = shot;
        client.Write(KeyCommandFor(c));
        ASSERT_TRUE(waitForView([&](const RgbPicture& p) {
            return ChangedPixels(previous, p, 0, 0, kViewWidth, kViewHeight) > 0;
        })) << "no echo of '"
            << c << "' in the client's view";
    }
    EXPECT_TRUE(WaitForFile(shellHome + "/typed", "lumivo_42\n", kLoop))
        << "the terminal did not run the typed line";
    EXPECT_TRUE(waitForView(
        [&](const RgbPicture& p) { return ChangedPixels(before, p, 0, 0, kViewWidth, 60) > 200; }));
#ifdef LUMIVO_SCREENSHOT_DIR
    std::filesystem::copy_file(snapshot, LUMIVO_SCREENSHOT_DIR "/client-view.png",
                               std::filesystem::copy_options::overwrite_existing);
#endif
    client.Write("quit\n");
    EXPECT_EQ(client.Wait(20s), 0);
    EXPECT_EQ(server->Stop(SIGTERM), 0);
}

TEST_F(GnomeServerTest, TurnedMonitorReachesTheNextLoginReply) {
    auto server = StartGnomeServer();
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
        // The view is served: a frame follows the reply.
        EXPECT_TRUE(client.ReadFrame(10s));
        client.Close();
        ASSERT_TRUE(server->WaitForLine("Disconnected.", 10s));
    };
    int32_t width = 0, height = 0;
    replySize(width, height);
    EXPECT_EQ(width, kScreenWidth);
    EXPECT_EQ(height, kScreenHeight);
    // The monitor turned a quarter: Mutter closes the session, the server starts another.
    ChildProcess turn(
        "/usr/bin/gdbus",
        {"call", "--session", "--dest", "org.gnome.Mutter.DisplayConfig", "--object-path",
         "/org/gnome/Mutter/DisplayConfig", "--method",
         "org.gnome.Mutter.DisplayConfig.ApplyMonitorsConfig", "2", "1",
         "[(0, 0, 1.0, uint32 1, true, [('Meta-0', '1024x768@60.000', @a{sv} {})])]", "@a{sv} {}"},
        {});
    ASSERT_EQ(turn.Wait(kStart), 0);
    const auto end = std::chrono::steady_clock::now() + kStart;
    do {
        replySize(width, height);
    } while (width != kScreenHeight && std::chrono::steady_clock::now() < end);
    EXPECT_EQ(width, kScreenHeight);
    EXPECT_EQ(height, kScreenWidth);
    EXPECT_EQ(server->Stop(SIGTERM), 0);
}

TEST_F(GnomeServerTest, MutterKilledUnderTheServerEndsItInOrder) {
    auto server = StartGnomeServer();
    ExpectEndInOrder(*server, "LUMIVO_MUTTER_PID", "Mutter has left the session bus.");
}

TEST_F(GnomeServerTest, BusKilledUnderTheServerEndsItInOrder) {
    // Chosen as the session's desktop: the compositor offers no screen copy, the session says
    // it is GNOME on Wayland.
    auto server = StartGnomeServer(
        {"--headless"}, {{"XDG_CURRENT_DESKTOP", "GNOME"}, {"XDG_SESSION_TYPE", "wayland"}});
    ExpectEndInOrder(*server, "LUMIVO_BUS_PID", "The D-Bus session bus has gone away.");
}

TEST_F(GnomeServerTest, WindowedServerServesTheSessionsDesktopAndEndsWithMutter) {
    // The window opens on an X display of another size; what it serves is the GNOME desktop of
    // the session, whose end ends the program in order.
    const std::string runtime = std::getenv("XDG_RUNTIME_DIR");
    XvfbServer xvfb{"800x600x24"};
    ASSERT_TRUE(xvfb.Started()) << xvfb.Log();
    std::map<std::string, std::string> env = Env();
    env["DISPLAY"] = xvfb.Display();
    env["XDG_RUNTIME_DIR"] = runtime;  // the session's, with PipeWire in it
    env["XDG_CURRENT_DESKTOP"] = "GNOME";
    env["XDG_SESSION_TYPE"] = "wayland";
    ChildProcess server(LUMIVO_SERVER_BINARY, {}, env);
    WireClient client;
    ASSERT_TRUE(client.Connect(port, kStart));  // the window is up once its server listens
    ASSERT_TRUE(client.SendFrame(PTYPE_INITIALIZATION,
                                 LoginPayload(kTestPassword, {0, 0, 240, 160, 240, 160, 1, 0})));
    auto reply = client.ReadFrame(10s);
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->type, PTYPE_SERVERREPLY);
    const auto parsed = ParseServerReply(reply->payload.data(), 16);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->screenWidth, kScreenWidth);
    EXPECT_EQ(parsed->screenHeight, kScreenHeight);
    const std::string file = configDir + "/svconfig.cfg";
    std::filesystem::remove(file);
    ASSERT_EQ(::kill(std::atoi(std::getenv("LUMIVO_MUTTER_PID")), SIGKILL), 0);
    EXPECT_TRUE(server.WaitForLine("Mutter has left the session bus.", kStart));
    EXPECT_EQ(server.Wait(kStart), 1);
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(std::filesystem::file_size(file), 100u);
}

TEST_F(GnomeServerTest, NoDesktopToServeIsSaidAndEndsTheServer) {
    // A second bus of this session on which Mutter does not run.
    const std::string emptyBus = "unix:path=" + home.Path() + "/empty-bus";
    ChildProcess daemon(
        "/usr/bin/dbus-daemon",
        {"--session", "--nofork", "--nopidfile", "--print-address", "--address=" + emptyBus}, {});
    std::string line;
    ASSERT_TRUE(daemon.ReadLine(line, kStart));
    const struct {
        std::string bus;
        std::string text;
    } cases[] = {
        {"unix:path=" + home.Path() + "/no-bus",
         "LumivoServer: cannot serve the GNOME desktop: no D-Bus session bus ("},
        {emptyBus,
         "LumivoServer: cannot serve the GNOME desktop: no GNOME desktop on this session bus "
         "(Mutter's org.gnome.Mutter.RemoteDesktop and org.gnome.Mutter.ScreenCast are "
         "missing)"},
    };
    for (const auto& c : cases) {
        std::map<std::string, std::string> env = Env();
        env["DBUS_SESSION_BUS_ADDRESS"] = c.bus;
        // Standard error joins the output, where the test reads it.
        ChildProcess server(
            "/bin/sh", {"-c", "exec \"$0\" --headless --screen gnome 2>&1", LUMIVO_SERVER_BINARY},
            env);
        EXPECT_TRUE(server.WaitForLineStartingWith(c.text, kStart)) << c.bus;
        EXPECT_EQ(server.Wait(kStart), 1) << c.bus;
    }
}

}  // namespace
}  // namespace lumivo
