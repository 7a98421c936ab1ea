#include "server/input_injection.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/fake/recording_injector.h"
#include "server/log_injector.h"
#include "tests/server/imaging_rig.h"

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

TEST_F(InputInjectionTest, AResetForgetsButtonsHeldByTheLastClient) {
    Mouse(5, 5, kMouseLeft);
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

// Through the session: the bounds are the screen of the last setup, and a login resets the
// buttons so that the next client's first press goes through.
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

    rig.injector.events.clear();
    rig.Login(ClientSettings{0, 0, 240, 268, 240, 268, 2, 0});  // the left button is still down
    BuildMouseInput(MouseInput{1, 2, kMouseLeft}, mouse);
    rig.Deliver(PTYPE_MOUSEINPUT, mouse, sizeof mouse);
    EXPECT_EQ(rig.injector.events, (Events{"move 1 2", "left down"}));
}

}  // namespace
}  // namespace lumivo
