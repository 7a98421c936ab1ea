// Frames that follow the screen's change reports must send exactly what frames that look at the
// whole region send: same block versions after every frame, same bytes on the wire.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "server/frame_pump.h"
#include "tests/server/imaging_rig.h"

namespace lumivo {
namespace {

using test::ImagingRig;

constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 480;

// {regionX, regionY, viewWidth, viewHeight, regionWidth, regionHeight, sequence, 0}
struct Geometry {
    const char* name;
    ClientSettings settings;
};
const Geometry kGeometries[] = {
    {"unscaled, off the block edges", {37, 50, 300, 200, 300, 200, 1, 0}},
    {"zoomed out over the whole screen", {0, 0, 320, 240, 640, 480, 2, 0}},
    {"zoomed in", {100, 90, 320, 240, 150, 100, 3, 0}},
    {"shrunk across, stretched down", {200, 10, 320, 240, 400, 235, 4, 0}},
    {"at the bottom-right corner, fitted", {550, 430, 140, 80, 140, 80, 5, 0}},
    {"view larger than a region at the edge", {600, 440, 100, 100, 40, 40, 6, 0}},
};

// Two servers side by side: one whose screen never knows what changed (every frame looks at
// everything), one whose screen reports. Every edit goes to both screens.
class TwinServers {
  public:
    explicit TwinServers(int32_t blockSize, int32_t maxBlocks) {
        for (ImagingRig* rig : {&full, &reported}) {
            rig->config.blockSize = blockSize;
            rig->config.maxBlocksPerFrame = maxBlocks;
        }
        reported.screen.reportsChanges = true;
        full.Start();
        reported.Start();
    }

    void Login(const ClientSettings& settings) {
        full.Login(settings);
        reported.Login(settings);
    }
    void Deliver(int32_t type, const std::vector<uint8_t>& payload) {
        full.Deliver(type, payload.data(), payload.size());
        reported.Deliver(type, payload.data(), payload.size());
    }
    void Fill(const ScreenRect& rect, uint8_t b, uint8_t g, uint8_t r) {
        full.screen.FillRect(rect, b, g, r);
        reported.screen.FillRect(rect, b, g, r);
    }

    // Runs a frame on both and checks that they agree on everything the client can see.
    void RunFrameAndCompare(const std::string& where) {
        full.RunFrame();
        reported.RunFrame();
        CCaptureGrid& a = full.imaging.Grid();
        CCaptureGrid& b = reported.imaging.Grid();
        ASSERT_EQ(a.GetBlockCount(), b.GetBlockCount()) << where;
        for (int32_t p = 0; p < a.GetBlockCount(); ++p) {
            ASSERT_EQ(a.BlockVersion(p), b.BlockVersion(p)) << where << ", block " << p;
            ASSERT_EQ(a.LastSentVersion(p), b.LastSentVersion(p)) << where << ", block " << p;
        }
        ASSERT_TRUE(full.connection->Sent() == reported.connection->Sent())
            << where << ": the bytes sent differ";
        bytesSent += full.connection->Sent().size();
        full.connection->ClearSent();
        reported.connection->ClearSent();
        const ViewSettings& v = a.View();
        const size_t viewBytes = static_cast<size_t>(v.viewWidth) * v.viewHeight * 3;
        ASSERT_EQ(0, std::memcmp(a.ReferenceImage(), b.ReferenceImage(), viewBytes)) << where;
    }

    ImagingRig full;
    ImagingRig reported;
    size_t bytesSent = 0;
};

// A rectangle of some size class, placed on block edges, across them, or off the region.
ScreenRect RandomRect(std::mt19937& rng, int32_t blockSize) {
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    auto along = [&](int side) {
        switch (pick(4)) {
            case 0:  // on a block edge
                return pick(side / blockSize + 1) * blockSize;
            case 1:  // one pixel either side of one
                return pick(side / blockSize + 1) * blockSize + (pick(2) ? 1 : -1);
            case 2:  // partly or wholly off the screen
                return pick(2) ? -pick(200) : side - 20 + pick(200);
            default:
                return pick(side);
        }
    };
    auto size = [&](int side) {
        switch (pick(5)) {
            case 0:
                return 1;
            case 1:
                return blockSize;
            case 2:
                return 1 + pick(blockSize);
            case 3:
                return 1 + pick(side);
            default:
                return 1 + pick(3 * blockSize);
        }
    };
    if (pick(40) == 0) return {-5, -5, kScreenWidth + 10, kScreenHeight + 10};  // everything
    return {along(kScreenWidth), along(kScreenHeight), size(kScreenWidth), size(kScreenHeight)};
}

// Tells the reporting screen about an edit the way real sources do: exactly, larger than it
// was, in overlapping pieces, as a flood of tiny reports, or not at all ("unknown").
void Report(MemoryScreen& screen, const ScreenRect& rect, std::mt19937& rng) {
    switch (rng() % 8) {
        case 0:
            screen.ReportChange({rect.x - 7, rect.y - 3, rect.width + 20, rect.height + 9});
            break;
        case 1:
            screen.ReportChange({rect.x, rect.y, rect.width, rect.height / 2 + 1});
            screen.ReportChange({rect.x, rect.y + rect.height / 3, rect.width, rect.height});
            break;
        case 2:
            // More reports than anyone follows one by one, plus the rectangle itself.
            for (int k = 0; k < 1500; ++k) {
                screen.ReportChange({rect.x + k % 13, rect.y + k % 7, 1, 1});
            }
            screen.ReportChange(rect);
            break;
        case 3:
            if (rng() % 4 == 0) {
                screen.ReportUnknown();
                break;
            }
            [[fallthrough]];
        default:
            screen.ReportChange(rect);
    }
}

std::vector<uint8_t> RandomVerifyList(const CCaptureGrid& grid, std::mt19937& rng) {
    std::vector<uint8_t> list(static_cast<size_t>(grid.GetBlockCount()));
    for (int32_t p = 0; p < grid.GetBlockCount(); ++p) {
        const unsigned roll = rng() % 10;
        list[p] = roll == 0 ? 0 : roll == 1 ? static_cast<uint8_t>(rng()) : grid.BlockVersion(p);
    }
    return list;
}

void RunRandomSession(int32_t blockSize, int32_t maxBlocks, unsigned seed) {
    std::mt19937 rng(seed);
    TwinServers twins(blockSize, maxBlocks);
    size_t geometry = seed % std::size(kGeometries);
    twins.Login(kGeometries[geometry].settings);
    for (int frame = 0; frame < 160; ++frame) {
        const std::string where = std::string(kGeometries[geometry].name) + ", block size " +
                                  std::to_string(blockSize) + ", seed " + std::to_string(seed) +
                                  ", frame " + std::to_string(frame);
        const int edits = static_cast<int>(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            const ScreenRect rect = RandomRect(rng, blockSize);
            const auto shade = static_cast<uint8_t>(rng());
            twins.Fill(rect, shade, static_cast<uint8_t>(shade * 3), static_cast<uint8_t>(e));
            Report(twins.reported.screen, rect, rng);
        }
        if (rng() % 12 == 0) {
            twins.Deliver(PTYPE_VERIFYBLOCKS, RandomVerifyList(twins.full.imaging.Grid(), rng));
        }
        if (rng() % 40 == 0) {
            // New settings mid-stream: another geometry, while edits keep coming.
            geometry = rng() % std::size(kGeometries);
            std::vector<uint8_t> payload(kClientSettingsSize);
            BuildClientSettings(kGeometries[geometry].settings, payload.data());
            twins.Deliver(PTYPE_CLIENTSETTINGS, payload);
        }
        twins.RunFrameAndCompare(where);
        if (testing::Test::HasFatalFailure()) return;
    }
    EXPECT_GT(twins.bytesSent, 0u);
    // The reporting server did follow the reports: it copied far less of the screen.
    EXPECT_LT(twins.reported.screen.copiedPixels * 2, twins.full.screen.copiedPixels)
        << "seed " << seed;
}

struct SessionCase {
    int32_t blockSize;
    int32_t maxBlocks;
};

class ChangeReportTest : public testing::TestWithParam<SessionCase> {};

TEST_P(ChangeReportTest, FramesFollowingReportsSendExactlyWhatWholeFramesSend) {
    const SessionCase c = GetParam();
    for (unsigned seed = 1; seed <= 4; ++seed) {
        RunRandomSession(c.blockSize, c.maxBlocks, seed * 131 + static_cast<unsigned>(c.blockSize));
        if (HasFatalFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, ChangeReportTest,
                         testing::Values(SessionCase{32, 1}, SessionCase{32, 40},
                                         SessionCase{20, 4096}, SessionCase{96, 3},
                                         SessionCase{7, 200}),
                         [](const testing::TestParamInfo<SessionCase>& test) {
                             return "block" + std::to_string(test.param.blockSize) + "_max" +
                                    std::to_string(test.param.maxBlocks);
                         });

class ChangeReportPumpTest : public testing::Test {
  protected:
    void SetUp() override {
        rig.config.blockSize = 32;
        rig.config.maxBlocksPerFrame = 4096;
        rig.screen.reportsChanges = true;
        rig.Start();
    }
    // Logs in and streams the whole view; the screen's reports so far are spent.
    void LoginAndStream(const ClientSettings& settings) {
        rig.Login(settings);
        for (int n = 0; n < 3; ++n) rig.RunFrame();
        (void)rig.TakeBlocks();
        for (int32_t p = 0; p < rig.imaging.Grid().GetBlockCount(); ++p) {
            if (rig.imaging.Grid().ReadBlockImage(p)) {
                ASSERT_FALSE(rig.imaging.Grid().IsDue(p)) << p;
            }
        }
    }
    std::vector<int> SentIndices() {
        std::vector<int> out;
        for (const auto& b : rig.TakeBlocks()) out.push_back(b.header.blockIndex);
        return out;
    }

    ImagingRig rig;
};

// Unscaled: a static frame copies nothing; a reported 32 x 32 change copies exactly its pixels
// and sends its block; a report off the region copies nothing and sends nothing.
TEST_F(ChangeReportPumpTest, WorkFollowsTheReportInTheRegion) {
    LoginAndStream({64, 64, 320, 240, 320, 240, 1, 0});
    struct Step {
        const char* name;
        std::vector<ScreenRect> reports;
        int64_t copied;
        std::vector<int> sent;
    };
    // Screen columns 96..127 are view columns 32..63, grid column (32 + 64) / 32 = 3. Screen
    // rows 64..95 are the top view rows 239..208 (rows count from the bottom), at grid rows
    // (208 + 64) / 32 = 8 to (239 + 64) / 32 = 9.
    const int32_t perRow = rig.imaging.Grid().BlocksPerRow();
    const int blockA = 8 * perRow + 3;
    const int blockB = 9 * perRow + 3;
    const Step steps[] = {
        {"nothing reported", {}, 0, {}},
        {"reported, nothing drawn", {{96, 64, 32, 32}}, 32 * 32, {}},
        {"off the region", {{0, 0, 64, 64}, {400, 400, 90, 90}, {-50, 100, 40, 40}}, 0, {}},
        {"drawn and reported", {{96, 64, 32, 32}}, 32 * 32, {blockA, blockB}},
    };
    for (const Step& step : steps) {
        if (step.sent.size() > 0) rig.screen.FillRect({96, 64, 32, 32}, 1, 2, 3);
        for (const ScreenRect& r : step.reports) rig.screen.ReportChange(r);
        const int64_t before = rig.screen.copiedPixels;
        rig.RunFrame();
        EXPECT_EQ(rig.screen.copiedPixels - before, step.copied) << step.name;
        EXPECT_EQ(SentIndices(), step.sent) << step.name;
    }
}

// A change the screen never reports is found by the check that runs once a second: each check
// copies one strip of the region, a different one each time, so the change goes out within
// kCheckStrips seconds, and the frames between the checks copy nothing.
TEST_F(ChangeReportPumpTest, AStripCheckOnceASecondCatchesAnUnreportedChange) {
    LoginAndStream({0, 0, 320, 240, 640, 480, 1, 0});
    (void)rig.TakeBlocks();
    rig.screen.FillRect({300, 200, 5, 5}, 200, 100, 50);  // never reported
    const uint32_t frameTime = static_cast<uint32_t>(rig.config.frameInterval) + 1;
    const int64_t strip = int64_t{kScreenWidth} * ((kScreenHeight + CFramePump::kCheckStrips - 1) /
                                                   CFramePump::kCheckStrips);
    uint32_t since = 0;
    int checks = 0;
    std::vector<int> sent;
    while (sent.empty()) {
        const int64_t before = rig.screen.copiedPixels;
        rig.RunFrame();
        since += frameTime;
        const int64_t copied = rig.screen.copiedPixels - before;
        if (copied != 0) ++checks;
        ASSERT_LE(copied, strip) << "after " << since << " ms: more than a strip";
        ASSERT_LE(checks, static_cast<int>(since / CFramePump::kWholePassPeriodMs) + 1)
            << "checks more often than once a second";
        sent = SentIndices();
        ASSERT_LE(since, (CFramePump::kCheckStrips + 1) * CFramePump::kWholePassPeriodMs)
            << "never sent";
    }
    EXPECT_EQ(sent.size(), 1u);
    EXPECT_GE(checks, 1);
}

// Setup and new settings make the next frame look at everything, whatever is reported.
TEST_F(ChangeReportPumpTest, NewSettingsAndSetupsTakeTheWholeRegion) {
    LoginAndStream({64, 64, 320, 240, 320, 240, 1, 0});
    const int64_t region = 400 * 200;
    std::vector<uint8_t> payload(kClientSettingsSize);
    BuildClientSettings({128, 32, 200, 100, 400, 200, 2, 0}, payload.data());
    rig.Deliver(PTYPE_CLIENTSETTINGS, payload.data(), payload.size());
    struct Step {
        const char* name;
        bool apply;      // a setup and pump reset from outside first, as after Apply
        int64_t copied;  // pixels copied by the frame
    };
    const Step steps[] = {
        {"new settings: setup, then the whole new region", false, 2 * region},
        {"then the reports rule again", false, 0},
        {"after Apply: setup, then the whole region", true, 2 * region},
        {"and the reports again", false, 0},
    };
    for (const Step& step : steps) {
        if (step.apply) {
            EXPECT_TRUE(rig.imaging.CreateCaptureSurfaces());
            rig.imaging.ResetFramePump();
        }
        const int64_t before = rig.screen.copiedPixels;
        rig.RunFrame();
        EXPECT_EQ(rig.screen.copiedPixels - before, step.copied) << step.name;
    }
}

}  // namespace
}  // namespace lumivo
