// The real LumivoServer with its window on a private Xvfb: a display that goes away ends the
// program with its settings saved, whether it serves that display or a picture; so does one that
// stops answering (its process stopped), and a quit signal is answered all the same.
//
// gtest first: Xlib defines macros (None, Bool, Status) that its headers use as names.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "tests/integration/process.h"
#include "tests/integration/server_fixture.h"
#include "tests/integration/wire_client.h"
#include "tests/support/xvfb_server.h"

namespace lumivo {
namespace {

using namespace testing_support;
using namespace std::chrono_literals;

// Bound for a loaded 2-core machine running the sanitizer build; each wait ends at its event.
constexpr auto kStart = 30s;
// A quit signal with the display stopped: answered in well under a second, so this bound holds
// under load and still fails a program that waits out the display's no-answer time (3 s).
constexpr auto kQuitBound = 2500ms;

class ServerWindowProcessTest : public HeadlessServerTest {
  protected:
    // Starts the windowed server with args on the private display, waits until it listens,
    // removes its settings file and ends the display: the server must say so, end with status
    // 1 and have written the file again.
    void ExpectSettingsSavedWhenTheDisplayEnds(const std::vector<std::string>& args) {
        ASSERT_TRUE(xvfb.Started()) << xvfb.Log();
        ChildProcess server(LUMIVO_SERVER_BINARY, args, WindowEnv());
        // The window is up once its server listens (on the first tick after its set-up).
        WireClient probe;
        ASSERT_TRUE(probe.Connect(port, kStart));
        const std::string file = configDir + "/svconfig.cfg";
        std::filesystem::remove(file);
        xvfb.Kill(SIGKILL);
        EXPECT_TRUE(
            server.WaitForLine("The X display " + xvfb.Display() + " has gone away.", kStart));
        EXPECT_EQ(server.Wait(kStart), 1);
        ASSERT_TRUE(std::filesystem::exists(file));
        EXPECT_EQ(std::filesystem::file_size(file), 100u);
    }

    // Starts the windowed server with args, waits until it listens, removes its settings file
    // and stops the display's process.
    std::unique_ptr<ChildProcess> StartAndFreeze(const std::vector<std::string>& args) {
        EXPECT_TRUE(xvfb.Started()) << xvfb.Log();
        auto server = std::make_unique<ChildProcess>(LUMIVO_SERVER_BINARY, args, WindowEnv());
        WireClient probe;
        EXPECT_TRUE(probe.Connect(port, kStart));
        std::filesystem::remove(SettingsFile());
        EXPECT_TRUE(xvfb.Freeze());
        return server;
    }
    // The environment of a windowed server: in the sanitizer build, the leak check at its exit
    // leaves out what system libraries keep (the GUI tests' suppressions).
    [[nodiscard]] std::map<std::string, std::string> WindowEnv() const {
        auto env = Env();
        const char* source = std::getenv("LUMIVO_SOURCE_DIR");
        if (source != nullptr && std::getenv("LSAN_OPTIONS") == nullptr) {
            env["LSAN_OPTIONS"] =
                std::string("suppressions=") + source + "/tests/support/lsan_suppressions.txt";
        }
        return env;
    }
    [[nodiscard]] std::string SettingsFile() const { return configDir + "/svconfig.cfg"; }
    void ExpectSettingsSaved() const {
        ASSERT_TRUE(std::filesystem::exists(SettingsFile()));
        EXPECT_EQ(std::filesystem::file_size(SettingsFile()), 100u);
    }

    XvfbServer xvfb{"640x480x24"};
};

// What the windowed server serves when its display stops answering: that display, or a picture
// (then only the window's own connection waits on the display).
struct FrozenCase {
    const char* name;
    bool picture;
};

class ServerWindowFrozenTest : public ServerWindowProcessTest,
                               public testing::WithParamInterface<FrozenCase> {
  protected:
    [[nodiscard]] std::vector<std::string> Args() const {
        std::vector<std::string> args;
        if (GetParam().picture) args = {"--screen", screenFile};
        return args;
    }
};

TEST_P(ServerWindowFrozenTest, QuitSignalIsAnsweredWithTheSettingsSaved) {
    auto server = StartAndFreeze(Args());
    const auto signalled = std::chrono::steady_clock::now();
    EXPECT_EQ(server->Stop(SIGTERM, kQuitBound), 0) << "no orderly end within the bound";
    std::cout << "quit answered "
              << std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - signalled)
                     .count()
              << " ms after SIGTERM\n";
    ExpectSettingsSaved();
}

TEST_P(ServerWindowFrozenTest, DisplayThatStopsAnsweringIsTreatedAsGone) {
    auto server = StartAndFreeze(Args());
    EXPECT_TRUE(server->WaitForLine("The X display " + xvfb.Display() + " has gone away.", kStart));
    EXPECT_EQ(server->Wait(kStart), 1);
    ExpectSettingsSaved();
}

INSTANTIATE_TEST_SUITE_P(Cases, ServerWindowFrozenTest,
                         testing::Values(FrozenCase{"ServedDisplay", false},
                                         FrozenCase{"Picture", true}),
                         [](const testing::TestParamInfo<FrozenCase>& param) {
                             return std::string(param.param.name);
                         });

TEST_F(ServerWindowProcessTest, ServedDisplayThatGoesAwayEndsTheProgramInOrder) {
    ExpectSettingsSavedWhenTheDisplayEnds({});
}

TEST_F(ServerWindowProcessTest, WindowDisplayThatGoesAwayStillSavesTheSettings) {
    // Serving a picture, only the window's own connection to the display breaks.
    ExpectSettingsSavedWhenTheDisplayEnds({"--screen", screenFile});
}

}  // namespace
}  // namespace lumivo
