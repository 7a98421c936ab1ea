#include "client/headless_commands.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ(h.SentKeys(), (std::vector<KeyInput>{{65, 1}, {66, 1}}));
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

TEST(HeadlessCommandQueue, WaitsForTheLoginThenRunsInOrderOneKeyPerTick) {
    CHeadlessCommandQueue queue;
    InputState input;
    std::vector<std::string> ran;
    const auto run = [&](const HeadlessCommand& command) {
        ran.push_back(command.kind == HeadlessCommand::Kind::kKey
                          ? "key " + std::to_string(command.virtualKey)
                      : command.kind == HeadlessCommand::Kind::kTap ? "tap"
                                                                    : "other");
        if (command.kind == HeadlessCommand::Kind::kKey) input.pendingKeys[command.virtualKey] = 1;
    };
    for (const char* line : {"key 76", "tap 1 2", "key 85", "key 77", "quit"}) {
        queue.Add(Command(line));
    }
    queue.RunReady(false, input, run);
    EXPECT_TRUE(ran.empty()) << "nothing before the login";
    EXPECT_EQ(queue.Waiting(), 5u);

    queue.RunReady(true, input, run);
    EXPECT_EQ(ran, (std::vector<std::string>{"key 76"})) << "the tap waits for the key to go out";
    queue.RunReady(true, input, run);
    EXPECT_EQ(ran.size(), 1u) << "still unsent";
    input.ClearPendingKeysAndDpad();  // the frame tick sent it
    queue.RunReady(true, input, run);
    EXPECT_EQ(ran, (std::vector<std::string>{"key 76", "tap", "key 85"}));
    input.ClearPendingKeysAndDpad();
    queue.RunReady(true, input, run);
    input.ClearPendingKeysAndDpad();
    queue.RunReady(true, input, run);
    EXPECT_EQ(ran, (std::vector<std::string>{"key 76", "tap", "key 85", "key 77", "other"}));
    EXPECT_EQ(queue.Waiting(), 0u);

    // An unsent D-pad press holds the queue as a key does; a session that ends forgets what
    // waits, counted.
    input.dpad[kDpadLeft] = true;
    queue.Add(Command("tap 3 4"));
    queue.Add(Command("dpad right"));
    queue.RunReady(true, input, run);
    EXPECT_EQ(queue.Waiting(), 2u) << "the tap waits behind the D-pad press";
    EXPECT_EQ(queue.Discard(), 2u);
    EXPECT_EQ(queue.Waiting(), 0u);
}

}  // namespace
}  // namespace lumivo::test
