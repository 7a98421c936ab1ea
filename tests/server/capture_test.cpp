#include "server/capture.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <vector>

#include "platform/fake/memory_screen.h"
#include "server/block_encoder.h"

namespace lumivo {
namespace {

ClientSettings Settings(int32_t rx, int32_t ry, int32_t rw, int32_t rh, int32_t vw, int32_t vh,
                        uint16_t sequence = 1) {
    return ClientSettings{rx, ry, vw, vh, rw, rh, sequence, 0};
}

class CaptureTest : public testing::Test {
  protected:
    CaptureTest() { config = MakeDefaultServerConfig(); }

    // Sets the grid up for settings on the screen.
    void SetUpGrid(const ClientSettings& settings, int blockSize) {
        config.blockSize = blockSize;
        grid.SetViewSettings(settings);
        ASSERT_TRUE(grid.CreateCaptureSurfaces());
    }
    // A view image of the grid's view size filled by f(j, i).
    template <typename F>
    std::vector<uint8_t> Picture(F f) const {
        const auto& v = grid.View();
        std::vector<uint8_t> out(static_cast<size_t>(v.viewWidth) * v.viewHeight * 3);
        for (int i = 0; i < v.viewHeight; ++i) {
            for (int j = 0; j < v.viewWidth; ++j) {
                const uint32_t c = f(j, i);
                uint8_t* p = &out[(static_cast<size_t>(i) * v.viewWidth + j) * 3];
                p[0] = static_cast<uint8_t>(c);
                p[1] = static_cast<uint8_t>(c >> 8);
                p[2] = static_cast<uint8_t>(c >> 16);
            }
        }
        return out;
    }
    void SendAll() {
        for (int32_t p = 0; p < grid.GetBlockCount(); ++p) grid.MarkSent(p, 0);
    }

    ServerConfig config;
    MemoryScreen screen{640, 480};
    CCaptureGrid grid{screen, config};
};

TEST(GridFormulaTest, OneExtraRowAndColumnAlways) {
    struct {
        int width, height, blockSize, perRow, perColumn;
    } cases[] = {
        {1024, 768, 32, 33, 25},  // multiples of the block size still get the extra ones
        {1024, 768, 96, 11, 9},  {1920, 1080, 96, 21, 12},
        {100, 50, 160, 1, 1},  // a block larger than the screen: 1 x 1
        {1, 1, 4, 1, 1},
    };
    for (const auto& c : cases) {
        MemoryScreen screen(c.width, c.height);
        ServerConfig config = MakeDefaultServerConfig();
        config.blockSize = c.blockSize;
        CCaptureGrid grid(screen, config);
        ASSERT_TRUE(grid.CreateCaptureSurfaces());
        EXPECT_EQ(grid.BlocksPerRow(), c.perRow)
            << c.width << "x" << c.height << "/" << c.blockSize;
        EXPECT_EQ(grid.BlocksPerColumn(), c.perColumn);
        EXPECT_EQ(grid.GetBlockCount(), c.perRow * c.perColumn);
        EXPECT_EQ(grid.BlockSize(), c.blockSize);
    }
}

TEST(GridFormulaTest, BlockSizeIsRaisedUntilA16BitIndexNumbersEveryBlock) {
    // 1920 x 1080 at 5 would be 385 x 217 = 83545 blocks; 6 gives 321 x 181 = 58101.
    EXPECT_EQ(EffectiveBlockSize(1920, 1080, 4), 6);
    EXPECT_EQ(EffectiveBlockSize(1920, 1080, 5), 6);
    EXPECT_EQ(EffectiveBlockSize(1920, 1080, 6), 6);
    EXPECT_EQ(EffectiveBlockSize(1920, 1080, 96), 96);
    EXPECT_EQ(EffectiveBlockSize(255, 255, 1), 1);  // 256 x 256 = 65536 exactly fits
    EXPECT_EQ(EffectiveBlockSize(256, 256, 1), 2);
    EXPECT_EQ(EffectiveBlockSize(100, 100, 0), 1);
    for (int bs = 4; bs <= 12; ++bs) {
        const int32_t e = EffectiveBlockSize(3840, 2160, bs);
        EXPECT_LE(GridCells(3840, e) * GridCells(2160, e), kMaxBlockCount);
        if (e > bs) {
            EXPECT_GT(GridCells(3840, e - 1) * GridCells(2160, e - 1), kMaxBlockCount);
        }
    }

    MemoryScreen screen(1920, 1080);
    ServerConfig config = MakeDefaultServerConfig();
    config.blockSize = 5;
    CCaptureGrid grid(screen, config);
    ASSERT_TRUE(grid.CreateCaptureSurfaces());
    EXPECT_EQ(grid.BlockSize(), 6);
    EXPECT_EQ(grid.GetBlockCount(), 321 * 181);
    EXPECT_EQ(grid.EncoderCapacity(), 6 * 6 * 3 + kPngOverheadBound);
}

TEST_F(CaptureTest, SetupFitsTheViewSettingsToTheScreen) {
    struct {
        ClientSettings in;
        ViewSettings out;  // regionX, regionY, regionW, regionH, viewW, viewH, sequence
    } cases[] = {
        {Settings(0, 0, 400, 235, 320, 240), {0, 0, 400, 235, 320, 240, 1}},
        // larger than the screen: lowered
        {Settings(0, 0, 5000, 4000, 700, 900), {0, 0, 640, 480, 640, 480, 1}},
        // reaching past the right and bottom edges: moved back to end there
        {Settings(500, 400, 200, 100, 200, 100), {440, 380, 200, 100, 200, 100, 1}},
        {Settings(INT32_MAX, INT32_MAX, 10, 10, 10, 10), {630, 470, 10, 10, 10, 10, 1}},
        // negative origins stay
        {Settings(-50, -7, 100, 100, 100, 100), {-50, -7, 100, 100, 100, 100, 1}},
        {Settings(INT32_MIN, INT32_MIN, 10, 10, 10, 10), {INT32_MIN, INT32_MIN, 10, 10, 10, 10, 1}},
        // sizes below 1 are raised to 1
        {Settings(0, 0, 0, -5, INT32_MIN, 0), {0, 0, 1, 1, 1, 1, 1}},
    };
    for (const auto& c : cases) {
        SetUpGrid(c.in, 32);
        EXPECT_EQ(grid.View(), c.out) << c.in.regionX << "," << c.in.regionY;
    }
}

TEST_F(CaptureTest, AfterSetupEveryBlockIsDueAndTheReferenceIsBlack) {
    for (int x = 0; x < 640; ++x) screen.SetPixel(x, 10, 1, 2, 3);
    SetUpGrid(Settings(0, 0, 400, 235, 320, 240), 96);
    EXPECT_TRUE(grid.IsScaled());
    for (int32_t p = 0; p < grid.GetBlockCount(); ++p) {
        EXPECT_EQ(grid.BlockVersion(p), 1);
        EXPECT_EQ(grid.LastSentVersion(p), 0);
        EXPECT_EQ(grid.HoldoffStart(p), 0u);
        EXPECT_EQ(grid.LastBumpedFrame(p), 0);
        EXPECT_TRUE(grid.IsDue(p));
    }
    const std::vector<uint8_t> zero(320 * 240 * 3, 0);
    EXPECT_EQ(std::memcmp(grid.ReferenceImage(), zero.data(), zero.size()), 0);
    EXPECT_EQ(std::memcmp(grid.ViewImage(), zero.data(), zero.size()), 0);  // the scaled image
    EXPECT_EQ(grid.EncoderCapacity(), 96 * 96 * 3 + kPngOverheadBound);

    // The region was copied once: screen row 10 is row 224 of the 235-row capture, bottom-up.
    EXPECT_EQ(grid.CaptureSurface()[(224 * 400 + 5) * 3 + 2], 3);
}

TEST_F(CaptureTest, ViewOfTheRegionsSizeIsComparedStraightFromTheCaptureSurface) {
    SetUpGrid(Settings(10, 20, 240, 268, 240, 268), 96);
    EXPECT_FALSE(grid.IsScaled());
    EXPECT_EQ(grid.ViewImage(), grid.CaptureSurface());
}

TEST_F(CaptureTest, FailedSetupLeavesNoGrid) {
    SetUpGrid(Settings(0, 0, 100, 100, 100, 100), 32);
    screen.available = false;
    EXPECT_FALSE(grid.CreateCaptureSurfaces());
    EXPECT_EQ(grid.GetBlockCount(), 0);
    EXPECT_FALSE(grid.HasCaptureSurface());
    EXPECT_FALSE(grid.HasFullScreenSurface());
    EXPECT_FALSE(grid.CaptureRegion());
    EXPECT_FALSE(grid.CaptureFullScreen());
    EXPECT_EQ(grid.ReadBlockImage(0), std::nullopt);
    grid.DetectChanges(nullptr, 1);
    const uint8_t list[1] = {0};
    grid.ApplyVerifyBlocks(list, 0);
    grid.ApplyVerifyBlocks(list, 1);

    screen.available = true;
    screen.Resize(0, 0);  // a screen without pixels is no screen
    EXPECT_FALSE(grid.CreateCaptureSurfaces());
}

TEST_F(CaptureTest, FreeLeavesNothing) {
    SetUpGrid(Settings(0, 0, 100, 100, 50, 50), 32);
    grid.FreeCaptureSurfaces();
    EXPECT_EQ(grid.GetBlockCount(), 0);
    EXPECT_EQ(grid.EncoderCapacity(), 0);
    EXPECT_FALSE(grid.HasCaptureSurface());
    EXPECT_FALSE(grid.HasFullScreenSurface());
    EXPECT_EQ(grid.ReadBlockImage(0), std::nullopt);
}

// Screen 100 x 80, blocks of 16 (7 x 6 grid), region (10, 6) 50 x 40 at view size: the view
// spans grid columns 0..3 and rows 0..2, cut on all four sides.
TEST_F(CaptureTest, BlocksAreCutAtAllFourEdgesOfTheView) {
    screen.Resize(100, 80);
    SetUpGrid(Settings(10, 6, 50, 40, 50, 40), 16);
    ASSERT_EQ(grid.BlocksPerRow(), 7);
    const auto view =
        Picture([](int j, int i) { return static_cast<uint32_t>(j | i << 8 | 0x550000); });
    grid.DetectChanges(view.data(), 0);

    struct {
        int column, row;
        std::optional<BlockExtent> extent;
        int x, y;  // view position of the block's first pixel
    } cases[] = {
        {0, 0, BlockExtent{6, 10}, 0, 0},     // cut by the left and bottom edges
        {1, 0, BlockExtent{16, 10}, 6, 0},    // cut by the bottom edge only
        {1, 1, BlockExtent{16, 16}, 6, 10},   // whole
        {3, 1, BlockExtent{12, 16}, 38, 10},  // cut by the right edge
        {3, 2, BlockExtent{12, 14}, 38, 26},  // cut by the right and top edges
        {0, 2, BlockExtent{6, 14}, 0, 26},   {4, 1, std::nullopt, 0, 0},  // right of the view
        {6, 5, std::nullopt, 0, 0},  // the extra column and row of the grid
        {1, 3, std::nullopt, 0, 0},  // above the view
    };
    for (const auto& c : cases) {
        const int32_t p = c.row * 7 + c.column;
        const auto extent = grid.ReadBlockImage(p);
        ASSERT_EQ(extent, c.extent) << "block " << p;
        if (!extent) continue;
        const uint8_t* image = grid.BlockImage();
        for (int k = 0; k < extent->height; ++k) {
            for (int j = 0; j < extent->width; ++j) {
                const uint8_t* want = &view[((c.y + k) * 50 + c.x + j) * 3];
                ASSERT_EQ(std::memcmp(image + (k * extent->width + j) * 3, want, 3), 0)
                    << "block " << p << " pixel " << j << "," << k;
            }
        }
    }
    EXPECT_EQ(grid.ReadBlockImage(-1), std::nullopt);
    EXPECT_EQ(grid.ReadBlockImage(grid.GetBlockCount()), std::nullopt);
    EXPECT_EQ(grid.ReadBlockImage(INT32_MAX), std::nullopt);
}

TEST_F(CaptureTest, BlocksWhollyLeftOfOrBelowTheViewHaveNoImage) {
    SetUpGrid(Settings(40, 40, 60, 60, 60, 60), 16);
    const int32_t perRow = grid.BlocksPerRow();
    EXPECT_EQ(grid.ReadBlockImage(0), std::nullopt);                      // x = -40
    EXPECT_EQ(grid.ReadBlockImage(1 * perRow + 1), std::nullopt);         // x = y = -24
    EXPECT_EQ(grid.ReadBlockImage(2 * perRow + 2), (BlockExtent{8, 8}));  // x = y = -8
}

// NextBlockInView skips exactly the blocks ReadBlockImage cannot cut, from any start, for
// views at the corners, in the middle, scaled, larger than their region and with hostile origins.
TEST_F(CaptureTest, NextBlockInViewSkipsExactlyTheBlocksWithoutPixels) {
    const ClientSettings cases[] = {
        Settings(0, 0, 640, 480, 240, 268),   Settings(37, 50, 300, 200, 300, 200),
        Settings(600, 440, 40, 40, 100, 100), Settings(-70, -30, 100, 100, 100, 100),
        Settings(5, 5, 1, 1, 1, 1),           Settings(200, 10, 400, 235, 320, 240),
    };
    for (const int blockSize : {16, 96, 700}) {
        for (const ClientSettings& settings : cases) {
            SetUpGrid(settings, blockSize);
            const int32_t count = grid.GetBlockCount();
            int32_t expected = count;
            for (int32_t p = count; p >= -3; --p) {
                if (p >= 0 && p < count && grid.ReadBlockImage(p)) expected = p;
                ASSERT_EQ(grid.NextBlockInView(p), p < 0 ? grid.NextBlockInView(0) : expected)
                    << "block size " << blockSize << ", region " << settings.regionX << ","
                    << settings.regionY << ", from " << p;
            }
            EXPECT_EQ(grid.NextBlockInView(INT32_MAX), count);
        }
    }
    grid.FreeCaptureSurfaces();
    EXPECT_EQ(grid.NextBlockInView(0), 0);
}

TEST_F(CaptureTest, AChangeRaisesItsBlockOncePerFrameAndOnlyAfterItWasSent) {
    SetUpGrid(Settings(8, 0, 64, 64, 64, 64), 16);  // region x 8: view column j is grid x j + 8
    const int32_t perRow = grid.BlocksPerRow();
    auto view = Picture([](int, int) { return 0u; });
    SendAll();

    // Two pixels of block (1, 2) and one of block (0, 0) change in frame 1.
    auto set = [&](int j, int i, uint8_t v) { view[(i * 64 + j) * 3 + 1] = v; };
    set(8, 32, 9);   // grid (16, 32): block row 2, column 1
    set(23, 47, 9);  // grid (31, 47): same block
    set(0, 0, 9);    // grid (8, 0): block 0
    grid.DetectChanges(view.data(), 1);
    EXPECT_EQ(grid.BlockVersion(2 * perRow + 1), 2);
    EXPECT_EQ(grid.LastBumpedFrame(2 * perRow + 1), 1);
    EXPECT_EQ(grid.BlockVersion(0), 2);
    EXPECT_EQ(grid.BlockVersion(1), 1);
    EXPECT_EQ(std::memcmp(grid.ReferenceImage(), view.data(), view.size()), 0);

    // The same frame number again does not raise it a second time.
    set(8, 32, 10);
    grid.DetectChanges(view.data(), 1);
    EXPECT_EQ(grid.BlockVersion(2 * perRow + 1), 2);
    EXPECT_EQ(std::memcmp(grid.ReferenceImage(), view.data(), view.size()), 0);

    // Nothing changed: nothing rises.
    grid.DetectChanges(view.data(), 2);
    EXPECT_EQ(grid.BlockVersion(2 * perRow + 1), 2);

    // A block never sent (last-sent 0) keeps version 1 however much it changes.
    grid.ApplyVerifyBlocks(std::vector<uint8_t>(grid.GetBlockCount(), 0).data(),
                           grid.GetBlockCount());
    for (int frame = 3; frame < 300; ++frame) {
        set(40, 40, static_cast<uint8_t>(frame));
        grid.DetectChanges(view.data(), frame);
    }
    EXPECT_EQ(grid.BlockVersion(2 * perRow + 3), 1);
}

TEST_F(CaptureTest, VersionWrapsTo1AndNeverTo0) {
    SetUpGrid(Settings(0, 0, 32, 32, 32, 32), 16);
    SendAll();
    auto view = Picture([](int, int) { return 0u; });
    std::vector<int> seen;
    for (int frame = 1; frame <= 256; ++frame) {
        view[0] = static_cast<uint8_t>(frame);
        grid.DetectChanges(view.data(), frame);
        seen.push_back(grid.BlockVersion(0));
        ASSERT_NE(grid.BlockVersion(0), 0);
    }
    EXPECT_EQ(seen[253], 255);  // 254 changes: 1 -> 255
    EXPECT_EQ(seen[254], 1);    // the 255th wraps to 1
    EXPECT_EQ(seen[255], 2);
}

// The per-pixel rule written out plainly, as the reference for the fast comparison.
struct NaiveGrid {
    std::vector<uint8_t> reference, version, lastSent;
    std::vector<int32_t> bumped;
};

void NaiveDetect(NaiveGrid& g, const ViewSettings& v, int bs, int perRow, int perColumn,
                 const uint8_t* view, int32_t frame) {
    for (int i = 0; i < v.viewHeight; ++i) {
        for (int j = 0; j < v.viewWidth; ++j) {
            const size_t k = (static_cast<size_t>(i) * v.viewWidth + j) * 3;
            if (std::memcmp(&g.reference[k], view + k, 3) == 0) continue;
            std::memcpy(&g.reference[k], view + k, 3);
            const int64_t gx = j + int64_t{v.regionX};
            const int64_t gy = i + int64_t{v.regionY};
            if (gx < 0 || gy < 0 || gx / bs >= perRow || gy / bs >= perColumn) continue;
            const auto p = static_cast<size_t>(gy / bs * perRow + gx / bs);
            if (g.lastSent[p] == 0 || g.bumped[p] == frame) continue;
            if (++g.version[p] == 0) g.version[p] = 1;
            g.bumped[p] = frame;
        }
    }
}

TEST_F(CaptureTest, FastComparisonAgreesWithThePerPixelRule) {
    std::mt19937 rng(7);
    struct {
        ClientSettings settings;
        int blockSize;
    } cases[] = {
        {Settings(0, 0, 400, 235, 320, 240), 96},   {Settings(13, 7, 200, 150, 200, 150), 16},
        {Settings(-37, -21, 120, 90, 120, 90), 32},  // negative origins: part has no block
        {Settings(600, 440, 40, 40, 640, 480), 96},  // view larger than region at the corner
        {Settings(5, 3, 97, 61, 97, 61), 4},        {Settings(0, 0, 640, 480, 1, 1), 7},
    };
    for (const auto& c : cases) {
        SetUpGrid(c.settings, c.blockSize);
        const ViewSettings& v = grid.View();
        const size_t bytes = static_cast<size_t>(v.viewWidth) * v.viewHeight * 3;
        NaiveGrid naive{std::vector<uint8_t>(bytes, 0),
                        std::vector<uint8_t>(grid.GetBlockCount(), 1),
                        std::vector<uint8_t>(grid.GetBlockCount(), 0),
                        std::vector<int32_t>(grid.GetBlockCount(), 0)};
        std::vector<uint8_t> view(bytes, 0);
        for (int frame = 0; frame < 40; ++frame) {
            if (frame == 2) {  // from here on blocks count as sent, except every third one
                for (int32_t p = 0; p < grid.GetBlockCount(); ++p) {
                    if (p % 3 == 0) continue;
                    grid.MarkSent(p, 0);
                    naive.lastSent[p] = naive.version[p];
                }
            }
            const int changes = frame % 5 == 0 ? 0 : static_cast<int>(rng() % 50);
            for (int n = 0; n < changes; ++n)
                view[rng() % bytes] ^= static_cast<uint8_t>(1 + rng() % 255);
            if (frame == 20) std::fill(view.begin(), view.end(), 0xff);  // everything changes
            grid.DetectChanges(view.data(), frame);
            NaiveDetect(naive, v, grid.BlockSize(), grid.BlocksPerRow(), grid.BlocksPerColumn(),
                        view.data(), frame);
            ASSERT_EQ(std::memcmp(grid.ReferenceImage(), naive.reference.data(), bytes), 0);
            for (int32_t p = 0; p < grid.GetBlockCount(); ++p) {
                ASSERT_EQ(grid.BlockVersion(p), naive.version[p])
                    << "block " << p << " frame " << frame;
                ASSERT_EQ(grid.LastBumpedFrame(p), naive.bumped[p]);
            }
        }
    }
}

TEST_F(CaptureTest, VerifyListMakesMissingAndStaleBlocksDue) {
    SetUpGrid(Settings(0, 0, 64, 64, 64, 64), 32);  // 21 x 16 grid on 640 x 480
    SendAll();
    auto view = Picture([](int, int) { return 0u; });
    view[0] = 1;
    grid.DetectChanges(view.data(), 1);  // block 0 is now at version 2, sent at 1
    grid.MarkSent(0, 1234);
    const int32_t count = grid.GetBlockCount();
    std::vector<uint8_t> list(count, 1);
    list[0] = 2;  // equal to the version: unchanged
    list[1] = 0;  // client lacks it: due
    list[2] = 7;  // stale: due
    list[3] = 1;  // equal: unchanged
    grid.ApplyVerifyBlocks(list.data(), count);
    EXPECT_FALSE(grid.IsDue(0));
    EXPECT_EQ(grid.HoldoffStart(0), 1234u);
    EXPECT_TRUE(grid.IsDue(1));
    EXPECT_TRUE(grid.IsDue(2));
    EXPECT_FALSE(grid.IsDue(3));
    EXPECT_EQ(grid.LastSentVersion(1), 0);

    // A list of another length changes nothing.
    SendAll();
    const std::vector<uint8_t> zeros(count + 1, 0);
    grid.ApplyVerifyBlocks(zeros.data(), count + 1);
    grid.ApplyVerifyBlocks(zeros.data(), count - 1);
    grid.ApplyVerifyBlocks(zeros.data(), -1);
    grid.ApplyVerifyBlocks(nullptr, count);
    for (int32_t p = 0; p < count; ++p) EXPECT_FALSE(grid.IsDue(p));
    // All zeros of the right length: every block due again.
    grid.ApplyVerifyBlocks(zeros.data(), count);
    for (int32_t p = 0; p < count; ++p) EXPECT_TRUE(grid.IsDue(p));
}

TEST_F(CaptureTest, HostileSettingsNeverReachOutsideTheImagesOrTables) {
    const int32_t values[] = {INT32_MIN, -100000, -641, -1,  0,      1,
                              7,         639,     640,  641, 100000, INT32_MAX};
    std::mt19937 rng(11);
    auto pick = [&] { return values[rng() % std::size(values)]; };
    for (int n = 0; n < 300; ++n) {
        const ClientSettings s = Settings(pick(), pick(), pick(), pick(), pick(), pick());
        config.blockSize = 4 + static_cast<int>(rng() % 157);
        grid.SetViewSettings(s);
        ASSERT_TRUE(grid.CreateCaptureSurfaces());
        const ViewSettings& v = grid.View();
        ASSERT_GE(v.viewWidth, 1);
        ASSERT_LE(v.viewWidth, 640);
        ASSERT_GE(v.regionHeight, 1);
        ASSERT_LE(v.regionHeight, 480);
        std::vector<uint8_t> view(static_cast<size_t>(v.viewWidth) * v.viewHeight * 3, 0x80);
        SendAll();
        grid.DetectChanges(view.data(), 1);
        for (int32_t p = 0; p < grid.GetBlockCount(); ++p) {
            if (auto e = grid.ReadBlockImage(p)) {
                ASSERT_GE(e->width, 1);
                ASSERT_LE(e->width, std::min(grid.BlockSize(), v.viewWidth));
                ASSERT_GE(e->height, 1);
                ASSERT_LE(e->height, std::min(grid.BlockSize(), v.viewHeight));
            }
        }
    }
}

}  // namespace
}  // namespace lumivo
