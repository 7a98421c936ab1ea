// The real LumivoServer with its window on a private Xvfb: a display that goes away ends the
// program with its settings saved, whether it serves that display or a picture.
//
// gtest first: Xlib defines macros (None, Bool, Status) that its headers use as names.
#include <gtest/gtest.h>

#include <filesystem>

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

class ServerWindowProcessTest : public HeadlessServerTest {
  protected:
    // Starts the windowed server with args on the private display, waits until it listens,
    // removes its settings file and ends the display: the server must say so, end with status
    // 1 and have written the file again.
    void ExpectSettingsSavedWhenTheDisplayEnds(const std::vector<std::string>& args) {
        ASSERT_TRUE(xvfb.Started()) << xvfb.Log();
        ChildProcess server(LUMIVO_SERVER_BINARY, args, Env());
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

    XvfbServer xvfb{"640x480x24"};
};

TEST_F(ServerWindowProcessTest, ServedDisplayThatGoesAwayEndsTheProgramInOrder) {
    ExpectSettingsSavedWhenTheDisplayEnds({});
}

TEST_F(ServerWindowProcessTest, WindowDisplayThatGoesAwayStillSavesTheSettings) {
    // Serving a picture, only the window's own connection to the display breaks.
    ExpectSettingsSavedWhenTheDisplayEnds({"--screen", screenFile});
}

}  // namespace
}  // namespace lumivo
