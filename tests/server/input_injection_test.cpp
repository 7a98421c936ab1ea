#include "server/input_injection.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/fake/fake_dialog.h"
#include "platform/fake/fake_message_boxes.h"
#include "platform/fake/fake_tray_icon.h"
#include "platform/fake/recording_injector.h"
#include "server/log_injector.h"
#include "server/server_app.h"
#include "server/server_dlg.h"
#include "server/server_operations.h"
#include "tests/server/imaging_rig.h"
#include "tests/support/unique_temp_dir.h"

namespace lumivo {
namespace {

using Events = std::vector<std::string>;

class InputInjectionTest : public testing::Test {
  protected:
    Events Mouse(int32_t x, int32_t y, int32_t buttons) {
        injector.events.clear();
        input.InjectMouse(MouseInput{x, y, buttons}, 1024, 768);
        return injector.events;
    }
    Events Key(uint16_t code, uint16_t modifiers) {
        injector.events.clear();
        input.InjectKey(KeyInput{code, modifiers});
        return injector.events;
    }

    RecordingInjector injector;
    CInputInjection input{injector};
};

TEST_F(InputInjectionTest, CoordinatesUpToTheScreenSizeItselfAreAccepted) {
    struct {
        int32_t x, y;
        bool accepted;
    } cases[] = {
        {0, 0, true},     {1024, 768, true},     {1023, 767, true},
        {1025, 0, false}, {0, 769, false},       {-1, 0, false},
        {0, -1, false},   {INT32_MIN, 5, false}, {INT32_MAX, 5, false},
    };
    for (const auto& c : cases) {
        input.InjectMouse(MouseInput{7, 8, kMouseLeft}, 1024, 768);
        const Events events = Mouse(c.x, c.y, 0);
        if (c.accepted) {
            EXPECT_EQ(events, (Events{"move " + std::to_string(c.x) + " " + std::to_string(c.y),
                                      "left up"}));
            EXPECT_EQ(input.LastMouseState(), (MouseInput{c.x, c.y, 0}));
        } else {
            EXPECT_TRUE(events.empty()) << c.x << "," << c.y;
            EXPECT_EQ(input.LastMouseState(), (MouseInput{7, 8, kMouseLeft}));  // unchanged
        }
    }
}

TEST_F(InputInjectionTest, ButtonsChangeOnlyOnEdgesMoveFirstThenLeftThenRight) {
    EXPECT_EQ(Mouse(10, 20, kMouseLeft), (Events{"move 10 20", "left down"}));
    EXPECT_EQ(Mouse(11, 20, kMouseLeft), (Events{"move 11 20"}));
    EXPECT_EQ(Mouse(12, 20, 0), (Events{"move 12 20", "left up"}));
    EXPECT_EQ(Mouse(12, 20, 3), (Events{"move 12 20", "left down", "right down"}));
    EXPECT_EQ(Mouse(12, 21, kMouseRight), (Events{"move 12 21", "left up"}));
    EXPECT_EQ(Mouse(12, 21, kMouseLeft), (Events{"move 12 21", "left down", "right up"}));
    EXPECT_EQ(Mouse(0, 0, 0x7ffffffc | kMouseLeft), (Events{"move 0 0"}));  // other bits: nothing
    EXPECT_EQ(Mouse(0, 0, 0), (Events{"move 0 0", "left up"}));
}

TEST_F(InputInjectionTest, ReleaseHeldLetsGoOfWhatIsDownAndNothingElse) {
    struct Case {
        const char* what;
        std::vector<MouseInput> records;
        Events released;
    };
    const Case cases[] = {
        {"nothing pressed", {}, {}},
        {"a drag under way", {{5, 5, kMouseLeft}, {9, 9, kMouseLeft}}, {"left up"}},
        {"the right button", {{5, 5, kMouseRight}}, {"right up"}},
        {"both, left first", {{5, 5, kMouseLeft | kMouseRight}}, {"left up", "right up"}},
        {"pressed and released", {{5, 5, kMouseLeft}, {5, 5, 0}}, {}},
        {"a press out of bounds never happened", {{2000, 5, kMouseLeft}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingInjector fresh;
        CInputInjection replay{fresh};
        for (const MouseInput& record : c.records) replay.InjectMouse(record, 1024, 768);
        replay.InjectKey(KeyInput{65, 3});  // a whole stroke: nothing of it stays down
        fresh.events.clear();
        replay.ReleaseHeld();
        EXPECT_EQ(fresh.events, c.released);
        fresh.events.clear();
        replay.ReleaseHeld();
        EXPECT_TRUE(fresh.events.empty()) << "released once";
        // The pointer stays where it was; the next press goes through.
        const int32_t x = c.records.empty() ? 0 : replay.LastMouseState().x;
        EXPECT_EQ(replay.LastMouseState().buttons, 0);
        replay.InjectMouse(MouseInput{x, 0, kMouseLeft}, 1024, 768);
        EXPECT_EQ(fresh.events, (Events{"move " + std::to_string(x) + " 0", "left down"}));
    }
}

TEST_F(InputInjectionTest, AResetForgetsTheLastMouseState) {
    Mouse(5, 5, kMouseLeft);
    Mouse(5, 5, 0);
    input.ResetMouseState();
    EXPECT_EQ(input.LastMouseState(), (MouseInput{0, 0, 0}));
    EXPECT_EQ(Mouse(5, 5, kMouseLeft), (Events{"move 5 5", "left down"}));
}

TEST_F(InputInjectionTest, OneKeyRecordIsOneStrokeWithModifiersAroundIt) {
    EXPECT_EQ(Key(65, 3), (Events{"key 16 down", "key 17 down", "key 65 down", "key 65 up",
                                  "key 16 up", "key 17 up"}));
    EXPECT_EQ(Key(65, 0), (Events{"key 65 down", "key 65 up", "key 16 up", "key 17 up"}));
    EXPECT_EQ(Key(13, 1),
              (Events{"key 16 down", "key 13 down", "key 13 up", "key 16 up", "key 17 up"}));
    EXPECT_EQ(Key(9, 2),
              (Events{"key 17 down", "key 9 down", "key 9 up", "key 16 up", "key 17 up"}));
    // Only the low bytes count: code 0x141 is 65, modifiers 0x100 are none; any code goes.
    EXPECT_EQ(Key(0x141, 0x100), (Events{"key 65 down", "key 65 up", "key 16 up", "key 17 up"}));
    EXPECT_EQ(Key(0xffff, 0xfffc),
              (Events{"key 255 down", "key 255 up", "key 16 up", "key 17 up"}));
    EXPECT_EQ(Key(0, 0)[0], "key 0 down");
}

TEST(LogInjectorTest, PrintsOneLinePerEventInTheRecordingFormat) {
    std::ostringstream out;
    CLogInjector log(out);
    CInputInjection input(log);
    input.InjectMouse(MouseInput{100, 50, kMouseLeft | kMouseRight}, 640, 480);
    input.InjectKey(KeyInput{65, 0});
    EXPECT_EQ(out.str(),
              "move 100 50\nleft down\nright down\nkey 65 down\nkey 65 up\nkey 16 up\nkey 17 up\n");
}

// Through the session: the bounds are the screen of the last setup, and the records reach the
// desktop in the order they came.
TEST(InputInjectionSessionTest, RecordsFromTheClientReachTheDesktop) {
    test::ImagingRig rig(640, 480);
    rig.Start();
    rig.Login(ClientSettings{0, 0, 240, 268, 240, 268, 1, 0});
    uint8_t mouse[kMouseInputSize];
    BuildMouseInput(MouseInput{640, 480, kMouseLeft}, mouse);
    rig.Deliver(PTYPE_MOUSEINPUT, mouse, sizeof mouse);
    BuildMouseInput(MouseInput{641, 480, 0}, mouse);
    rig.Deliver(PTYPE_MOUSEINPUT, mouse, sizeof mouse);
    uint8_t key[kKeyInputSize];
    BuildKeyInput(KeyInput{65, 3}, key);
    rig.Deliver(PTYPE_KEYINPUT, key, sizeof key);
    EXPECT_EQ(rig.injector.events,
              (Events{"move 640 480", "left down", "key 16 down", "key 17 down", "key 65 down",
                      "key 65 up", "key 16 up", "key 17 up"}));
}

// A server whose client holds the left button in the middle of a drag, with the window logic
// and the program's shutdown on top of the real session, so that every way a session ends can
// be taken.
class HeldInputRig {
  public:
    HeldInputRig() {
        rig.Start();
        EXPECT_TRUE(dlg.OnInitDialog());
        rig.Login(ClientSettings{0, 0, 240, 268, 240, 268, 1, 0});
        Mouse(MouseInput{10, 20, kMouseLeft});
        Mouse(MouseInput{30, 40, kMouseLeft});
        rig.injector.events.clear();
    }
    ~HeldInputRig() {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    void Mouse(const MouseInput& record) {
        uint8_t payload[kMouseInputSize];
        BuildMouseInput(record, payload);
        rig.Deliver(PTYPE_MOUSEINPUT, payload, sizeof payload);
    }
    // A second peer that logs in with the password it is given.
    void Newcomer(const std::string& password) {
        auto conn = rig.network.Dial(static_cast<unsigned>(rig.config.port), "10.0.0.3");
        ASSERT_NE(conn, nullptr);
        rig.network.RunPending();
        Initialization init;
        init.digest = ComputePasswordDigest(password);
        init.settings = ClientSettings{0, 0, 240, 268, 240, 268, 1, 0};
        uint8_t payload[kInitializationSize];
        BuildInitialization(init, payload);
        conn->Deliver(testing_support::FrameBytes(PTYPE_INITIALIZATION, payload, sizeof payload));
        rig.network.RunPending();
    }

    test::ImagingRig rig;
    CServerOperations operations{rig.session, rig.imaging};
    FakeDialogControls controls;
    FakeDialogWindow window;
    FakeMessageBoxes boxes;  // answers Yes to Apply's question
    FakeTrayIcon tray;
    CServerDlg dlg{
        ServerDlgParts{rig.config, operations, controls, window, boxes, tray, rig.timers, rig.clock}};
    std::filesystem::path dir{testing_support::MakeUniqueTempDir("lumivo-held-input-")};
    CFileSlots files{dir.string()};
    ServerAppParts app{rig.config, files, operations, tray, boxes, "LumivoServer"};
};

TEST(InputInjectionSessionTest, EveryWayASessionEndsReleasesTheHeldButtonOnce) {
    struct Case {
        const char* what;
        std::function<void(HeldInputRig&)> end;
        bool released;       // the button is let go
        bool loggedInAfter;  // a session goes on (the newcomer's, after a replacement)
    };
    const Case cases[] = {
        {"the client closes",
         [](HeldInputRig& r) {
             r.rig.connection->PeerClose();
             r.rig.network.RunPending();
         },
         true, false},
        {"a payload times out",
         [](HeldInputRig& r) {
             r.rig.connection->Deliver({PTYPE_MOUSEINPUT, 0, 0, 0, 12, 0, 0, 0, 1});
             r.rig.network.RunPending();
             r.rig.clock.Advance(CLumivoSocket::kPayloadDeadlineMs);
             r.rig.timers.RunDue();
         },
         true, false},
        {"a bad message drops the client",
         [](HeldInputRig& r) {
             const uint8_t shortKey[3] = {65, 0, 0};
             r.rig.Deliver(PTYPE_KEYINPUT, shortKey, sizeof shortKey);
         },
         true, false},
        {"a newcomer logs in and replaces it", [](HeldInputRig& r) { r.Newcomer("pw"); }, true,
         true},
        {"Apply restarts the server", [](HeldInputRig& r) { r.dlg.OnApply(); }, true, false},
        {"the program shuts down", [](HeldInputRig& r) { ServerShutdown(r.app); }, true, false},
        {"a newcomer's login fails: the session goes on",
         [](HeldInputRig& r) { r.Newcomer("wrong"); }, false, true},
        {"Apply answered No: the session goes on",
         [](HeldInputRig& r) {
             r.boxes.yesNoAnswer = MessageBoxAnswer::No;
             r.dlg.OnApply();
         },
         false, true},
        {"the client logs in again: its input starts afresh",
         [](HeldInputRig& r) {
             r.rig.Login(ClientSettings{0, 0, 240, 268, 240, 268, 2, 0});
         },
         true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HeldInputRig r;
        c.end(r);
        EXPECT_EQ(r.rig.session.IsLoggedIn(), c.loggedInAfter);
        EXPECT_EQ(r.rig.injector.events, c.released ? Events{"left up"} : Events{});
        if (!c.released) continue;
        // A stop after it finds nothing held any more.
        r.rig.session.StopServer();
        EXPECT_EQ(r.rig.injector.events, Events{"left up"}) << "released once";
    }
}

// A client that ends its drag itself leaves nothing for the end of its session to release.
TEST(InputInjectionSessionTest, ASessionEndingWithNothingHeldInjectsNothing) {
    HeldInputRig r;
    r.Mouse(MouseInput{30, 40, 0});
    r.rig.injector.events.clear();
    r.rig.connection->PeerClose();
    r.rig.network.RunPending();
    EXPECT_FALSE(r.rig.session.IsLoggedIn());
    EXPECT_TRUE(r.rig.injector.events.empty());
}

}  // namespace
}  // namespace lumivo
