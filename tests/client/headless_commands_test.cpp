#include "client/headless_commands.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "client/block_decoder.h"
#include "client/client_state.h"
#include "client/snapshot_png.h"
#include "client_test_support.h"

namespace lumivo::test {
namespace {

using Kind = HeadlessCommand::Kind;

TEST(HeadlessCommands, ParsesEveryCommand) {
    struct Case {
        const char* line;
        Kind kind;
        int32_t x, y;
        uint32_t vk;
        bool control, shift;
    };
    const Case cases[] = {
        {"tap 10 20", Kind::kTap, 10, 20, 0, false, false},
        {"  tap   -1  300  ", Kind::kTap, -1, 300, 0, false, false},
        {"down 1 2 ctrl shift", Kind::kDown, 1, 2, 0, true, true},
        {"up 1 2 shift ctrl\r", Kind::kUp, 1, 2, 0, true, true},
        {"move 5 6 ctrl", Kind::kMove, 5, 6, 0, true, false},
        {"key 65", Kind::kKey, 0, 0, 65, false, false},
        {"key 65 shift ctrl", Kind::kKey, 0, 0, 65, true, true},
        {"dpad left", Kind::kDpad, 0, 0, 37, false, false},
        {"dpad down ctrl", Kind::kDpad, 0, 0, 40, true, false},
        {"dpad action", Kind::kDpad, 0, 0, 134, false, false},
        {"quit", Kind::kQuit, 0, 0, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const ParsedCommand parsed = ParseHeadlessCommand(c.line);
        ASSERT_TRUE(parsed.command) << parsed.error;
        EXPECT_EQ(parsed.command->kind, c.kind);
        EXPECT_EQ(parsed.command->x, c.x);
        EXPECT_EQ(parsed.command->y, c.y);
        EXPECT_EQ(parsed.command->virtualKey, c.vk);
        EXPECT_EQ(parsed.command->control, c.control);
        EXPECT_EQ(parsed.command->shift, c.shift);
    }
    const ParsedCommand turn = ParseHeadlessCommand("orientation landscape");
    ASSERT_TRUE(turn.command);
    EXPECT_EQ(turn.command->kind, Kind::kOrientation);
    EXPECT_FALSE(turn.command->portrait);
}

TEST(HeadlessCommands, RefusesWhatIsNoCommand) {
    for (const char* line :
         {"tap", "tap 1", "tap x 2", "tap 1 2 alt", "tap 1 2 ctrl ctrl", "key", "key -1",
          "key 65 meta", "dpad", "dpad sideways", "dpad up shift", "quit now", "orientation",
          "orientation sideways", "jump 1 2", "tap 99999999999 1"}) {
        const ParsedCommand parsed = ParseHeadlessCommand(line);
        EXPECT_FALSE(parsed.command) << line;
        EXPECT_FALSE(parsed.error.empty()) << line;
    }
    const ParsedCommand blank = ParseHeadlessCommand("   ");
    EXPECT_FALSE(blank.command);
    EXPECT_TRUE(blank.error.empty());
}

TEST(HeadlessCommands, DriveTheDevicesInputPaths) {
    ClientHarness h;
    h.LogIn(32, 1024, 768);
    h.ClearSent();
    const auto run = [&](const char* line) {
        const ParsedCommand parsed = ParseHeadlessCommand(line);
        ASSERT_TRUE(parsed.command) << line;
        ApplyHeadlessCommand(h.client, *parsed.command, h.clock.GetTickCount());
    };
    run("tap 3 4");
    run("tap 5 6 ctrl shift");
    run("down 1 1");
    run("move 2 2");
    run("up 2 2");
    EXPECT_EQ(h.SentMice(),
              (std::vector<MouseInput>{
                  {3, 4, 1}, {3, 4, 0}, {5, 6, 2}, {5, 6, 0}, {1, 1, 1}, {2, 2, 1}, {2, 2, 0}}));
    run("key 66");
    run("key 65 shift");
    run("dpad right");
    h.Tick();
    EXPECT_EQ(h.SentKeys(), (std::vector<KeyInput>{{66, 0}, {65, 1}}));
    EXPECT_EQ(h.View().regionX, 8);
    run("dpad down ctrl");
    h.Tick();
    EXPECT_EQ(h.View().regionWidth, 248);
    run("dpad action");
    h.Tick();
    EXPECT_EQ(h.SentOfType(PTYPE_REQUESTFULLSHOT).size(), 1u);
}

TEST(SnapshotPng, IsUprightInTrueColours) {
    // A 3 x 2 back buffer: memory row 0 is the bottom line; bytes are blue, green, red.
    const std::vector<uint8_t> pixels = {1,  2,  3,  4,  5,  6,  7,  8,  9,    // bottom line
                                         10, 11, 12, 13, 14, 15, 16, 17, 18};  // top line
    const std::vector<uint8_t> png = EncodeSnapshotPng(pixels.data(), 3, 2);
    DecodedImage image;
    ASSERT_TRUE(DecodePng(png.data(), static_cast<int>(png.size()), image));
    ASSERT_EQ(image.width, 3u);
    ASSERT_EQ(image.height, 2u);
    // The PNG's first row is the top line, red first.
    const std::vector<uint8_t> firstPixel(image.pixels.begin(), image.pixels.begin() + 3);
    EXPECT_EQ(firstPixel, (std::vector<uint8_t>{12, 11, 10}));
    const std::vector<uint8_t> lastPixel(image.pixels.end() - 4, image.pixels.end() - 1);
    EXPECT_EQ(lastPixel, (std::vector<uint8_t>{9, 8, 7}));
}

TEST(SnapshotPng, WritesAtomicallyAndReportsFailure) {
    TempDir dir;
    const std::vector<uint8_t> pixels(4 * 4 * 3, 9);
    const std::string path = dir.Path() + "/shot.png";
    EXPECT_TRUE(WriteSnapshotPng(pixels.data(), 4, 4, path));
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
    EXPECT_FALSE(WriteSnapshotPng(pixels.data(), 4, 4, dir.Path() + "/missing/shot.png"));
    EXPECT_FALSE(WriteSnapshotPng(nullptr, 4, 4, path));
}

}  // namespace
}  // namespace lumivo::test

namespace lumivo::test {
namespace {

HeadlessCommand Command(const char* line) {
    return *ParseHeadlessCommand(line).command;
}

// The queue over a real client: what each run of the queue and each frame tick put on the wire.
class HeadlessCommandQueueTest : public testing::Test {
  protected:
    HeadlessCommandQueueTest() {
        h.LogIn(32, 1024, 768);
        h.ClearSent();
    }
    void Add(std::initializer_list<const char*> lines) {
        for (const char* line : lines) queue.Add(Command(line));
    }
    // Runs what may run now, then a frame tick; the frames sent meanwhile, in words.
    std::vector<std::string> RunAndTick() {
        queue.RunReady(true, h.State().input, [&](const HeadlessCommand& command) {
            if (command.kind == Kind::kQuit) return ran.push_back("quit");
            ApplyHeadlessCommand(h.client, command, h.clock.GetTickCount());
        });
        h.Tick();
        std::vector<std::string> sent = ran;
        ran.clear();
        for (const auto& [type, payload] : h.Sent()) {
            const auto size = static_cast<int32_t>(payload.size());
            if (type == PTYPE_KEYINPUT) {
                const KeyInput key = *ParseKeyInput(payload.data(), size);
                sent.push_back("key " + std::to_string(key.virtualKey) + "/" +
                               std::to_string(key.modifiers));
            } else if (type == PTYPE_MOUSEINPUT) {
                const MouseInput mouse = *ParseMouseInput(payload.data(), size);
                sent.push_back("mouse " + std::to_string(mouse.buttons));
            } else if (type == PTYPE_CLIENTSETTINGS) {
                const ClientSettings settings = *ParseClientSettings(payload.data(), size);
                sent.push_back("region x " + std::to_string(settings.regionX));
            }
        }
        h.ClearSent();
        return sent;
    }

    ClientHarness h;
    CHeadlessCommandQueue queue;
    std::vector<std::string> ran;
};

using Sent = std::vector<std::string>;

TEST_F(HeadlessCommandQueueTest, WaitsForTheLoginThenKeysGoAtOnceInTypedOrder) {
    Add({"key 66", "key 65 shift", "key 67", "key 68", "key 68", "key 69 ctrl", "key 70", "tap 1 2",
         "key 71", "quit"});
    queue.RunReady(false, h.State().input, [](const HeadlessCommand&) { FAIL(); });
    EXPECT_EQ(queue.Waiting(), 10u) << "nothing before the login";

    EXPECT_EQ(RunAndTick(), (Sent{"key 66/0", "key 65/1", "key 67/0", "key 68/0", "key 68/0",
                                  "key 69/2", "key 70/0"}))
        << "every key of the tick, as typed; the tap waits behind them";
    EXPECT_EQ(RunAndTick(), (Sent{"mouse 1", "mouse 0", "key 71/0"}))
        << "the tap goes before the key typed after it";
    EXPECT_EQ(RunAndTick(), (Sent{"quit"})) << "quit once the keys before it are out";
    EXPECT_EQ(queue.Waiting(), 0u);
}

TEST_F(HeadlessCommandQueueTest, DpadPressesOfOneTickAreNotMerged) {
    Add({"dpad right", "key 65", "dpad right", "dpad left", "tap 1 2"});
    EXPECT_EQ(RunAndTick(), (Sent{"region x 8", "key 65/0"}))
        << "a key may follow a D-pad press in its tick; the second press waits";
    EXPECT_EQ(RunAndTick(), (Sent{"region x 16"}));
    EXPECT_EQ(RunAndTick(), (Sent{"region x 8"}));
    EXPECT_EQ(RunAndTick(), (Sent{"mouse 1", "mouse 0"}));

    // A session that ends forgets what waits, counted.
    Add({"key 65", "tap 3 4", "dpad right"});
    h.PressDpad(kVkLeft);
    queue.RunReady(true, h.State().input, [&](const HeadlessCommand& command) {
        ApplyHeadlessCommand(h.client, command, h.clock.GetTickCount());
    });
    EXPECT_EQ(queue.Waiting(), 2u) << "the tap waits behind the key";
    EXPECT_EQ(queue.Discard(), 2u);
    EXPECT_EQ(queue.Waiting(), 0u);
}

}  // namespace
}  // namespace lumivo::test
