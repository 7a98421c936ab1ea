#include "server/frame_pump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "server/block_encoder.h"
#include "tests/server/imaging_rig.h"
#include "tests/support/websocket_bytes.h"

namespace lumivo {
namespace {

using test::ImagingRig;
using test::SentBlock;

// 240 x 268 at the screen's corner: with blocks of 96 on 640 x 480 (7 x 6 grid) the view holds
// grid columns 0..2 and rows 0..2, so blocks 0, 1, 2, 7, 8, 9, 14, 15, 16 have pixels.
const ClientSettings kCornerView{0, 0, 240, 268, 240, 268, 5, 0};

std::vector<int> Indices(const std::vector<SentBlock>& blocks) {
    std::vector<int> out;
    for (const auto& b : blocks) out.push_back(b.header.blockIndex);
    return out;
}

// Width and height from a PNG stream's header chunk.
std::pair<uint32_t, uint32_t> PngSize(const std::vector<uint8_t>& png) {
    EXPECT_GE(png.size(), 24u);
    auto be = [&](size_t k) {
        return uint32_t{png[k]} << 24 | uint32_t{png[k + 1]} << 16 | uint32_t{png[k + 2]} << 8 |
               png[k + 3];
    };
    return {be(16), be(20)};
}

class FramePumpTest : public testing::Test {
  protected:
    void SetUp() override {
        rig.Start();
        rig.Login(kCornerView);
    }
    CFramePump& Pump() { return *rig.imaging.Pump(); }
    // Runs frames until one sends nothing; returns every block sent.
    std::vector<SentBlock> StreamAll() {
        std::vector<SentBlock> all;
        for (int n = 0; n < 100; ++n) {
            rig.RunFrame();
            auto blocks = rig.TakeBlocks();
            if (blocks.empty() && n > 0) break;
            all.insert(all.end(), blocks.begin(), blocks.end());
        }
        return all;
    }

    ImagingRig rig;
};

TEST_F(FramePumpTest, SendsTwoBlocksPerFrameInIndexOrderResumingWhereItStopped) {
    const std::vector<std::vector<int>> perFrame = {{0, 1}, {2, 7}, {8, 9}, {14, 15}, {16}, {}};
    const std::vector<int32_t> scanAfter = {2, 8, 10, 16, 42, 42};
    for (size_t f = 0; f < perFrame.size(); ++f) {
        rig.RunFrame();
        const auto blocks = rig.TakeBlocks();
        EXPECT_EQ(Indices(blocks), perFrame[f]) << "frame " << f;
        EXPECT_EQ(Pump().ScanPosition(), scanAfter[f]) << "frame " << f;
        for (const auto& b : blocks) {
            EXPECT_EQ(b.header.blockVersion, 1);
            EXPECT_EQ(b.header.zero, 0);
            EXPECT_EQ(b.header.settingsSequence, 5);
            ASSERT_GE(b.image.size(), 8u);
            EXPECT_EQ(b.image[1], 'P');  // a PNG stream
        }
    }
    // The first frame after the login loaded the client's settings.
    EXPECT_EQ(rig.imaging.Grid().View(), (ViewSettings{0, 0, 240, 268, 240, 268, 5}));
    EXPECT_EQ(Pump().FrameCounter(), 5);
    // Blocks outside the view never produce an image and stay due.
    EXPECT_TRUE(rig.imaging.Grid().IsDue(3));
    EXPECT_TRUE(rig.imaging.Grid().IsDue(41));
    EXPECT_FALSE(rig.imaging.Grid().IsDue(16));
}

TEST_F(FramePumpTest, EachBlockImageIsCutToTheView) {
    const auto blocks = StreamAll();
    ASSERT_EQ(blocks.size(), 9u);
    const std::pair<uint32_t, uint32_t> sizes[] = {{96, 96}, {96, 96}, {48, 96}, {96, 96}, {96, 96},
                                                   {48, 96}, {96, 76}, {96, 76}, {48, 76}};
    for (size_t k = 0; k < blocks.size(); ++k) EXPECT_EQ(PngSize(blocks[k].image), sizes[k]);
}

TEST(FramePumpBudgetTest, APassSendsMaxBlocksPerFramePlusOne) {
    struct {
        int32_t maxBlocks;
        std::vector<int> first;
    } cases[] = {
        {1, {0, 1}},
        {3, {0, 1, 2, 7}},
        {4096, {0, 1, 2, 7, 8, 9, 14, 15, 16}},  // up to 4097: the view has only 9
    };
    for (const auto& c : cases) {
        ImagingRig rig;
        rig.config.maxBlocksPerFrame = c.maxBlocks;
        rig.Start();
        rig.Login(kCornerView);
        rig.RunFrame();
        EXPECT_EQ(Indices(rig.TakeBlocks()), c.first) << c.maxBlocks;
    }
}

// A browser's login: the upgrade, then the login frame in a WebSocket message. The answer and
// the reply are taken off the sent bytes.
void LoginOverWebSocket(ImagingRig& rig, const ClientSettings& settings) {
    rig.connection = rig.network.Dial(static_cast<unsigned>(rig.config.port));
    ASSERT_NE(rig.connection, nullptr);
    rig.connection->Deliver(testing_support::Bytes(testing_support::UpgradeRequest()));
    Initialization init;
    init.digest = ComputePasswordDigest("pw");
    init.settings = settings;
    std::vector<uint8_t> payload(kInitializationSize);
    BuildInitialization(init, payload.data());
    rig.connection->Deliver(
        testing_support::ClientFrame(2, test::FrameBytes(PTYPE_INITIALIZATION, payload)));
    rig.network.RunPending();
    ASSERT_TRUE(rig.session.IsLoggedIn());
    ASSERT_TRUE(rig.session.ClientPacedByLink());
    rig.connection->ClearSent();
}

// The block indices inside the server's WebSocket messages sent since the last call.
std::vector<int> WebBlockIndices(ImagingRig& rig) {
    std::vector<uint8_t> stream;
    for (const auto& message : testing_support::ServerFrames(rig.connection->Sent())) {
        stream.insert(stream.end(), message.payload.begin(), message.payload.end());
    }
    rig.connection->ClearSent();
    std::vector<int> out;
    for (const test::Frame& f : test::SplitFrames(stream)) {
        if (f.type != PTYPE_BLOCKUPDATE) continue;
        out.push_back(
            ParseBlockUpdateHeader(f.payload.data(), static_cast<int32_t>(f.payload.size()))
                ->blockIndex);
    }
    return out;
}

TEST(FramePumpBudgetTest, ABrowserIsPacedByItsLinkNotByTheBlockBudget) {
    ImagingRig rig;
    rig.config.maxBlocksPerFrame = 1;
    rig.Start();
    LoginOverWebSocket(rig, kCornerView);
    rig.RunFrame();
    EXPECT_EQ(WebBlockIndices(rig), (std::vector<int>{0, 1, 2, 7, 8, 9, 14, 15, 16}));
}

TEST(FramePumpBudgetTest, ABrowserThatDoesNotTakeItsBytesGetsNoMoreUntilItDoes) {
    // Noise compresses badly: each 96 x 96 block is about 20 KB as JPEG.
    ImagingRig rig;
    rig.config.useJpeg = 1;
    rig.config.jpegQuality = 95;
    std::mt19937 random(5);
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            rig.screen.SetPixel(x, y, static_cast<uint8_t>(random()),
                                static_cast<uint8_t>(random()), static_cast<uint8_t>(random()));
        }
    }
    rig.config.maxBlocksPerFrame = 1;
    rig.Start();
    const ClientSettings wholeView{0, 0, 640, 480, 640, 480, 1, 0};  // 7 x 5 blocks
    LoginOverWebSocket(rig, wholeView);
    rig.connection->SetSendCapacity(0);  // the link takes nothing for now
    rig.RunFrame();
    const size_t backlog = rig.session.ClientUnsentBytes();
    EXPECT_GE(backlog, CFramePump::kLinkBacklogBytes);
    EXPECT_LT(backlog, CFramePump::kLinkBacklogBytes + 64 * 1024);  // one block beyond at most
    rig.RunFrame();
    EXPECT_EQ(rig.session.ClientUnsentBytes(), backlog);  // nothing more while it is full

    std::vector<int> indices;
    for (int frame = 0; frame < 10; ++frame) {
        rig.connection->OpenSendWindow(SIZE_MAX / 2);
        rig.RunFrame();
    }
    indices = WebBlockIndices(rig);
    // Every block of the view once, in order.
    EXPECT_EQ(indices.size(), 35u);
    EXPECT_TRUE(std::is_sorted(indices.begin(), indices.end()));
    EXPECT_EQ(std::adjacent_find(indices.begin(), indices.end()), indices.end());
}

TEST_F(FramePumpTest, AChangedBlockIsSentAgainWithItsVersionRaised) {
    StreamAll();
    // Screen (100, 200) is view column 100 and, rows counting from the bottom, view row
    // 267 - 200 = 67: grid row 0, column 1, block 1.
    rig.screen.SetPixel(100, 200, 1, 2, 3);
    rig.RunFrame();
    const auto blocks = rig.TakeBlocks();
    ASSERT_EQ(Indices(blocks), std::vector<int>{1});
    EXPECT_EQ(blocks[0].header.blockVersion, 2);
}

TEST_F(FramePumpTest, ABlockChangingEveryFrameWaitsForItsHoldoffAndGoesWithItsLatestVersion) {
    StreamAll();
    std::vector<int> versions;  // version sent in each frame, 0 for none
    for (int f = 0; f < 6; ++f) {
        rig.screen.SetPixel(10, 260, static_cast<uint8_t>(f + 1), 0, 0);  // block 0
        rig.RunFrame();                                                   // 26 ms apart
        const auto blocks = rig.TakeBlocks();
        versions.push_back(blocks.empty() ? 0 : blocks[0].header.blockVersion);
    }
    // Hold-off 50 ms: sent at t, held at t + 26, sent at t + 52 with the version of that frame.
    EXPECT_EQ(versions, (std::vector<int>{2, 0, 4, 0, 6, 0}));
}

TEST_F(FramePumpTest, HoldoffEndsOnlyOnceTheTickHasPassedItsEnd) {
    StreamAll();
    rig.imaging.Grid().ApplyVerifyBlocks(
        std::vector<uint8_t>(rig.imaging.Grid().GetBlockCount(), 0).data(),
        rig.imaging.Grid().GetBlockCount());
    rig.clock.Advance(1000);
    Pump().SendPass();
    ASSERT_EQ(Indices(rig.TakeBlocks()), (std::vector<int>{0, 1}));
    EXPECT_EQ(rig.imaging.Grid().HoldoffStart(0), rig.clock.GetTickCount());
    const uint32_t deadline = rig.clock.GetTickCount() + 50;
    rig.imaging.Grid().ApplyVerifyBlocks(
        std::vector<uint8_t>(rig.imaging.Grid().GetBlockCount(), 0).data(),
        rig.imaging.Grid().GetBlockCount());
    // Passes run on to the end of the grid and start at 0 again; 0 and 1 are held meanwhile.
    for (int n = 0; n < 6; ++n) Pump().SendPass();
    EXPECT_EQ(Indices(rig.TakeBlocks()), (std::vector<int>{2, 7, 8, 9, 14, 15, 16}));
    rig.clock.Set(deadline);
    Pump().SendPass();
    EXPECT_TRUE(rig.TakeBlocks().empty());  // at the deadline: not yet
    rig.clock.Set(deadline + 1);
    Pump().SendPass();
    EXPECT_EQ(Indices(rig.TakeBlocks()), (std::vector<int>{0, 1}));
}

TEST_F(FramePumpTest, HoldoffOfABlockUntouchedForWeeksIsOver) {
    StreamAll();
    const auto dueAgain = [&] {
        rig.imaging.Grid().ApplyVerifyBlocks(
            std::vector<uint8_t>(rig.imaging.Grid().GetBlockCount(), 0).data(),
            rig.imaging.Grid().GetBlockCount());
    };
    dueAgain();
    Pump().SendPass();
    ASSERT_EQ(Indices(rig.TakeBlocks()), (std::vector<int>{0, 1}));
    // Long after the hold-off (past half the clock's range, and across its wrap) the blocks are
    // sent at once when they are due again.
    for (const uint32_t later : {0x80000010u, 0xF0000000u}) {
        rig.clock.Advance(later);
        dueAgain();
        std::vector<int> sent;
        for (int n = 0; n < 8; ++n) {  // passes run on from the scan position and wrap to 0
            Pump().SendPass();
            for (int p : Indices(rig.TakeBlocks())) sent.push_back(p);
        }
        EXPECT_NE(std::find(sent.begin(), sent.end(), 0), sent.end()) << later;
        EXPECT_NE(std::find(sent.begin(), sent.end(), 1), sent.end()) << later;
    }
}

TEST_F(FramePumpTest, BlocksBeforeTheScanPositionWaitForThePassThatStartsAtZero) {
    StreamAll();
    rig.screen.SetPixel(10, 260, 9, 9, 9);   // block 0
    rig.screen.SetPixel(100, 260, 9, 9, 9);  // block 1
    rig.RunFrame();
    EXPECT_EQ(Indices(rig.TakeBlocks()), (std::vector<int>{0, 1}));
    EXPECT_EQ(Pump().ScanPosition(), 2);
    rig.screen.SetPixel(10, 260, 7, 7, 7);  // block 0 again
    rig.RunFrame();
    EXPECT_TRUE(rig.TakeBlocks().empty());  // the pass ran from 2 to the end
    EXPECT_EQ(Pump().ScanPosition(), 42);
    rig.RunFrame();
    EXPECT_EQ(Indices(rig.TakeBlocks()), std::vector<int>{0});
}

TEST_F(FramePumpTest, VerifyListFromTheClientGetsLostBlocksSentAgain) {
    StreamAll();
    const int32_t count = rig.imaging.Grid().GetBlockCount();
    std::vector<uint8_t> list(count, 1);
    list[8] = 0;   // lost
    list[15] = 9;  // stale
    rig.Deliver(PTYPE_VERIFYBLOCKS, list.data(), list.size());
    rig.RunFrame();
    EXPECT_EQ(Indices(rig.TakeBlocks()), (std::vector<int>{8, 15}));

    // A list of another length is ignored and the client stays.
    list.push_back(0);
    rig.Deliver(PTYPE_VERIFYBLOCKS, list.data(), list.size());
    EXPECT_TRUE(rig.session.IsLoggedIn());
    rig.RunFrame();
    rig.RunFrame();
    EXPECT_TRUE(rig.TakeBlocks().empty());
}

TEST_F(FramePumpTest, NewClientSettingsRestreamTheWholeViewUnderTheirSequence) {
    StreamAll();
    ClientSettings moved{96, 0, 100, 100, 100, 100, 6, 0};
    uint8_t payload[kClientSettingsSize];
    BuildClientSettings(moved, payload);
    rig.Deliver(PTYPE_CLIENTSETTINGS, payload, sizeof payload);
    const auto blocks = StreamAll();
    EXPECT_EQ(Indices(blocks), (std::vector<int>{1, 2, 8, 9}));
    for (const auto& b : blocks) EXPECT_EQ(b.header.settingsSequence, 6);
    EXPECT_EQ(rig.imaging.Grid().View().regionX, 96);
}

TEST_F(FramePumpTest, WithNobodyLoggedInEveryFrameResetsThePump) {
    rig.RunFrame();
    EXPECT_EQ(Pump().FrameCounter(), 0);
    EXPECT_TRUE(Pump().SurfacesReady());
    rig.connection->PeerClose();
    rig.network.RunPending();
    ASSERT_FALSE(rig.session.IsLoggedIn());
    rig.RunFrame();
    EXPECT_EQ(Pump().FrameCounter(), -1);
    EXPECT_FALSE(Pump().SurfacesReady());
    EXPECT_FALSE(rig.session.SettingsChanged());
}

TEST(FramePumpEncoderTest, BlocksWhoseImageDoesNotFitAreNotSentAndStayDue) {
    // Blocks of 4: a PNG of 4 x 4 pixels never fits in their 48 raw bytes.
    ImagingRig rig(64, 48);
    rig.config.blockSize = 4;
    rig.Start();
    rig.Login(ClientSettings{0, 0, 32, 32, 32, 32, 1, 0});
    for (int n = 0; n < 5; ++n) rig.RunFrame();
    EXPECT_TRUE(rig.TakeBlocks().empty());
    EXPECT_TRUE(rig.imaging.Grid().IsDue(0));

    // JPEG blocks of 14 or less: the tables alone exceed the raw size.
    ImagingRig jpeg(64, 48);
    jpeg.config.blockSize = 14;
    jpeg.config.useJpeg = 1;
    jpeg.Start();
    jpeg.Login(ClientSettings{0, 0, 32, 32, 32, 32, 1, 0});
    for (int n = 0; n < 5; ++n) jpeg.RunFrame();
    EXPECT_TRUE(jpeg.TakeBlocks().empty());
}

TEST(FramePumpEncoderTest, ABlockImageLongerThan65535BytesIsNotSentAndStaysDue) {
    ImagingRig rig(320, 240);
    rig.config.blockSize = 160;
    std::mt19937 rng(3);
    for (int y = 0; y < 240; ++y) {
        for (int x = 0; x < 320; ++x) {
            rig.screen.SetPixel(x, y, rng() % 128, rng() % 128, rng() % 128);
        }
    }
    // The block (the whole 160 x 160 view) fits the raw capacity but not a 16-bit length.
    std::vector<uint8_t> block(160 * 160 * 3);
    ASSERT_TRUE(rig.screen.CopyRect(0, 0, 160, 160, block.data()));
    std::vector<uint8_t> out(160 * 160 * 3);
    const int length = EncodePng(block.data(), 160, 160, out.data(), static_cast<int>(out.size()));
    ASSERT_GT(length, 65535);

    rig.Start();
    rig.Login(ClientSettings{0, 0, 160, 160, 160, 160, 1, 0});
    for (int n = 0; n < 5; ++n) rig.RunFrame();
    EXPECT_TRUE(rig.TakeBlocks().empty());
    EXPECT_TRUE(rig.imaging.Grid().IsDue(0));

    // Once the picture compresses, the same block goes out.
    for (int y = 0; y < 160; ++y) {
        for (int x = 0; x < 160; ++x) rig.screen.SetPixel(x, y, 1, 2, 3);
    }
    rig.RunFrame();
    EXPECT_EQ(Indices(rig.TakeBlocks()), std::vector<int>{0});
}

TEST(FramePumpTimerTest, ReportsTheBytesSentOncePerSecond) {
    ImagingRig rig;
    rig.Start();  // the first tick reports at once
    ASSERT_EQ(rig.observer.dataRates, std::vector<int64_t>{0});
    const std::vector<uint8_t> sent(3500 - 8);  // one frame of 3500 bytes, header included
    rig.session.Connection().SendMsg(sent.data(), PTYPE_BLOCKUPDATE, 3500 - 8);
    rig.clock.Advance(1000);
    rig.server.FramePumpTimerProc();
    EXPECT_EQ(rig.observer.dataRates.size(), 1u);  // not yet passed
    EXPECT_EQ(rig.session.SentBytes(), 3500);
    rig.clock.Advance(1);
    rig.server.FramePumpTimerProc();
    EXPECT_EQ(rig.observer.dataRates, (std::vector<int64_t>{0, 3500}));
    EXPECT_EQ(rig.session.SentBytes(), 0);
}

TEST(FramePumpTimerTest, TheTickOpensTheListener) {
    ImagingRig rig;
    EXPECT_FALSE(rig.session.Listener().IsOpen());
    rig.imaging.FramePumpTimerProc();
    EXPECT_TRUE(rig.session.Listener().IsOpen());
}

// Ticks that come more often than frames (every 5 ms here) run a frame each time the interval
// has passed, exactly: the cadence is the interval, also across the tick count's wrap.
TEST(FramePumpTimerTest, FramesFollowTheIntervalAcrossTheTickWrap) {
    for (uint32_t start : {1000u, 0xFFFFFF00u}) {
        ImagingRig rig;
        rig.clock.Set(start);
        rig.Start();
        rig.Login(kCornerView);
        for (int t = 0; t < 120; ++t) {  // 600 ms of ticks
            rig.clock.Advance(5);
            rig.imaging.FramePumpTimerProc();
        }
        // Frames at 5, 30, ..., 580 ms: 24 frames, numbered 0..23.
        EXPECT_EQ(rig.imaging.Pump()->FrameCounter(), 23) << start;
    }
}

TEST(FramePumpGridTest, LoginReportsTheRaisedBlockSizeAndItsGridIsUsed) {
    ImagingRig rig(1920, 1080);
    rig.config.blockSize = 4;
    rig.Start();
    rig.Login(ClientSettings{0, 0, 240, 268, 240, 268, 1, 0});
    EXPECT_EQ(rig.reply, (ServerReply{6, 1920, 1080, 0}));
    rig.RunFrame();
    EXPECT_EQ(rig.imaging.Grid().GetBlockCount(), 321 * 181);
    // A verify list of that length is accepted (not a bad message).
    std::vector<uint8_t> list(321 * 181, 0);
    rig.Deliver(PTYPE_VERIFYBLOCKS, list.data(), list.size());
    EXPECT_TRUE(rig.session.IsLoggedIn());
}

TEST(FramePumpHostileTest, AnySettingsVerifyListsAndInputKeepTheServerSound) {
    const int32_t values[] = {INT32_MIN, -70000, -1,  0,   1,   3,     95,
                              96,        97,     639, 640, 641, 70000, INT32_MAX};
    std::mt19937 rng(5);
    auto pick = [&] { return values[rng() % std::size(values)]; };
    ImagingRig rig;
    rig.config.maxBlocksPerFrame = 4096;
    rig.Start();
    rig.Login(kCornerView);
    for (int n = 0; n < 60; ++n) {
        ClientSettings s{
            pick(), pick(), pick(), pick(), pick(), pick(), static_cast<uint16_t>(rng()), 0};
        uint8_t payload[kClientSettingsSize];
        BuildClientSettings(s, payload);
        rig.Deliver(PTYPE_CLIENTSETTINGS, payload, sizeof payload);
        rig.RunFrame();
        // Verify lists of any length, mouse records anywhere, any key.
        std::vector<uint8_t> list(rng() % 100, static_cast<uint8_t>(rng()));
        if (n % 3 == 0) list.resize(static_cast<size_t>(rig.imaging.Grid().GetBlockCount()));
        rig.Deliver(PTYPE_VERIFYBLOCKS, list.data(), list.size());
        uint8_t mouse[kMouseInputSize];
        BuildMouseInput(MouseInput{pick(), pick(), pick()}, mouse);
        rig.Deliver(PTYPE_MOUSEINPUT, mouse, sizeof mouse);
        uint8_t key[kKeyInputSize];
        BuildKeyInput(KeyInput{static_cast<uint16_t>(rng()), static_cast<uint16_t>(rng())}, key);
        rig.Deliver(PTYPE_KEYINPUT, key, sizeof key);
        rig.Deliver(PTYPE_REQUESTFULLSHOT, nullptr, 0);
        ASSERT_TRUE(rig.session.IsLoggedIn());
        rig.RunFrame();
        for (const auto& b : rig.TakeBlocks()) {
            ASSERT_LT(b.header.blockIndex, rig.imaging.Grid().GetBlockCount());
            const auto [w, h] = PngSize(b.image);
            ASSERT_GE(w, 1u);
            ASSERT_LE(w, 96u);
            ASSERT_GE(h, 1u);
            ASSERT_LE(h, 96u);
        }
    }
}

}  // namespace
}  // namespace lumivo
