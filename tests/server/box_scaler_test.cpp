#include "server/box_scaler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/support/reference_scaler.h"

namespace lumivo {
namespace {

using testing_support::ReferenceScale;

struct Geometry {
    int sw, sh, dw, dh;
};

std::vector<uint8_t> RandomPicture(int w, int h, std::mt19937& rng) {
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 3);
    for (auto& b : pixels) b = static_cast<uint8_t>(rng());
    return pixels;
}

// Scales with the reference and with the scaler and reports the first differing pixel.
void ExpectSameAsReference(CBoxScaler& scaler, const std::vector<uint8_t>& src, Geometry g) {
    const size_t dstBytes = static_cast<size_t>(g.dw) * g.dh * 3;
    std::vector<uint8_t> expected(dstBytes, 0xAB), actual(dstBytes, 0xCD);
    ReferenceScale(src.data(), g.sw, g.sh, 3, expected.data(), g.dw, g.dh, 3);
    ASSERT_TRUE(scaler.Scale(src.data(), g.sw, g.sh, actual.data(), g.dw, g.dh));
    for (size_t k = 0; k < dstBytes; ++k) {
        if (expected[k] != actual[k]) {
            const size_t pixel = k / 3;
            FAIL() << g.sw << "x" << g.sh << " -> " << g.dw << "x" << g.dh << ": pixel ("
                   << pixel % g.dw << ", " << pixel / g.dw << ") channel " << k % 3 << " is "
                   << int(actual[k]) << ", expected " << int(expected[k]);
        }
    }
}

// The equality tests run once for each row kernel: the widest this processor has and the
// baseline that every x86-64 processor runs.
class BoxScalerKernel : public ::testing::TestWithParam<CBoxScaler::Kernel> {};

TEST_P(BoxScalerKernel, MatchesReferenceOnServerGeometries) {
    std::mt19937 rng(7);
    const Geometry cases[] = {
        {400, 235, 320, 240},    // default region to default view (shrink x, stretch y)
        {1024, 768, 320, 240},   // preview of a small screen: 16 samples a pixel
        {1920, 1080, 240, 268},  // preview of a full-HD screen on a portrait device
        {1920, 1080, 320, 240}, {1280, 1024, 240, 320}, {320, 235, 320, 240},
        {320, 240, 320, 240},   {100, 80, 320, 240},    {2560, 1440, 640, 480},
    };
    CBoxScaler scaler(GetParam());
    for (const Geometry& g : cases) {
        ExpectSameAsReference(scaler, RandomPicture(g.sw, g.sh, rng), g);
    }
}

TEST_P(BoxScalerKernel, MatchesReferenceOnRandomSizes) {
    std::mt19937 rng(2024);
    std::uniform_int_distribution<int> small(1, 12), medium(1, 300);
    CBoxScaler scaler(GetParam());
    for (int n = 0; n < 300; ++n) {
        // Tiny pictures exercise the bounded loads at the end of the source.
        auto size = [&] { return n % 3 == 0 ? small(rng) : medium(rng); };
        const Geometry g{size(), size(), size(), size()};
        ExpectSameAsReference(scaler, RandomPicture(g.sw, g.sh, rng), g);
        if (HasFatalFailure()) return;
    }
}

TEST_P(BoxScalerKernel, MatchesReferenceOnEveryTinySource) {
    // Sources of 1 to 20 x 1 to 5 pixels, where the 16-byte loads straddle the row ends and the
    // end of the picture, each to destinations that shrink, keep and stretch it.
    std::mt19937 rng(19);
    CBoxScaler scaler(GetParam());
    for (int sw = 1; sw <= 20; ++sw) {
        for (int sh = 1; sh <= 5; ++sh) {
            const std::vector<uint8_t> src = RandomPicture(sw, sh, rng);
            const Geometry cases[] = {
                {sw, sh, 1, 1},          {sw, sh, sw, sh},          {sw, sh, sw + 1, sh},
                {sw, sh, 2 * sw + 1, 3}, {sw, sh, (sw + 2) / 3, 1}, {sw, sh, 7, 2 * sh},
            };
            for (const Geometry& g : cases) {
                ExpectSameAsReference(scaler, src, g);
                if (HasFatalFailure()) return;
            }
        }
    }
}

TEST_P(BoxScalerKernel, WhitePicturesReachTheLargestSums) {
    // All samples 255: the channel sums reach 255 times the sample count, up to 257 samples a
    // pixel for the tabled kernels and beyond that for the sampling walk. In these geometries all
    // samples of the second column land in the source.
    const Geometry cases[] = {
        {513, 2, 2, 2},      // sx = 256.5: 257 samples a pixel
        {160, 160, 10, 10},  // 16 x 16 samples
        {515, 1, 2, 1},      // sx = 257.5: 258 samples
        {64, 1000, 4, 4},    // 16 x 250 samples
    };
    CBoxScaler scaler(GetParam());
    for (const Geometry& g : cases) {
        ExpectSameAsReference(scaler, std::vector<uint8_t>(size_t{3} * g.sw * g.sh, 255), g);
    }
}

TEST_P(BoxScalerKernel, MatchesReferenceBeyondTheTabledRange) {
    // More than 257 samples a pixel, or factors so large that most samples miss the source.
    std::mt19937 rng(3);
    const Geometry cases[] = {
        {600, 400, 20, 20}, {300, 200, 1, 1}, {5000, 3, 2, 3},
        {7, 4000, 3, 2},    {1, 1, 700, 3},   {4000, 10, 3, 3},
    };
    CBoxScaler scaler(GetParam());
    for (const Geometry& g : cases) {
        ExpectSameAsReference(scaler, RandomPicture(g.sw, g.sh, rng), g);
    }
}

TEST_P(BoxScalerKernel, ReusesTablesOnlyForTheSameGeometry) {
    std::mt19937 rng(11);
    CBoxScaler scaler(GetParam());
    const Geometry a{400, 235, 320, 240}, b{235, 400, 240, 320}, c{300, 200, 1, 1};
    for (const Geometry& g : {a, a, b, a, c, b, b, c, a}) {
        ExpectSameAsReference(scaler, RandomPicture(g.sw, g.sh, rng), g);
    }
}

// Changing a band of source rows changes only the destination rows RowsReading names (none
// when the band lies between the samples), and
// rescaling just those rows over the old picture gives the new picture to the byte. The span is
// also tight: about the band's height over the factor, plus the footprint of one row.
TEST_P(BoxScalerKernel, RescalingTheRowsThatReadABandGivesTheWholePicture) {
    std::mt19937 rng(23);
    const Geometry cases[] = {
        {1920, 1080, 320, 240}, {400, 235, 320, 240},   {100, 80, 320, 240},
        {320, 235, 320, 240},   {1280, 1024, 240, 320}, {600, 400, 20, 20},
        {7, 4000, 3, 2},        {64, 1000, 4, 4},       {5, 5, 1, 1},
    };
    for (const Geometry& g : cases) {
        CBoxScaler scaler(GetParam());
        const std::vector<uint8_t> before = RandomPicture(g.sw, g.sh, rng);
        const size_t dstBytes = static_cast<size_t>(g.dw) * g.dh * 3;
        const size_t rowBytes = static_cast<size_t>(g.dw) * 3;
        std::vector<uint8_t> oldDst(dstBytes);
        ASSERT_TRUE(scaler.Scale(before.data(), g.sw, g.sh, oldDst.data(), g.dw, g.dh));
        const double sy = static_cast<double>(g.sh) / g.dh;
        for (int trial = 0; trial < 12; ++trial) {
            const int a = static_cast<int>(rng() % g.sh);
            const int b = trial == 0 ? a + 1 : a + 1 + static_cast<int>(rng() % (g.sh - a));
            std::vector<uint8_t> after = before;
            for (size_t k = static_cast<size_t>(a) * g.sw * 3;
                 k < static_cast<size_t>(b) * g.sw * 3; ++k) {
                after[k] = static_cast<uint8_t>(rng());
            }
            std::vector<uint8_t> newDst(dstBytes);
            ASSERT_TRUE(scaler.Scale(after.data(), g.sw, g.sh, newDst.data(), g.dw, g.dh));
            const auto [first, end] = scaler.RowsReading(g.sw, g.sh, g.dw, g.dh, a, b);
            const std::string where = std::to_string(g.sw) + "x" + std::to_string(g.sh) + " -> " +
                                      std::to_string(g.dw) + "x" + std::to_string(g.dh) +
                                      ", band " + std::to_string(a) + ".." + std::to_string(b);
            // A shrinking scale skips some source rows: a band of those is read by no row.
            ASSERT_LE(first, end) << where;
            EXPECT_LE(end - first, (b - a) / sy + 2.0) << where;
            for (int i = 0; i < g.dh; ++i) {
                if (i >= first && i < end) continue;
                ASSERT_EQ(0, std::memcmp(oldDst.data() + i * rowBytes, newDst.data() + i * rowBytes,
                                         rowBytes))
                    << where << ": row " << i << " changed outside " << first << ".." << end;
            }
            std::vector<uint8_t> partial = oldDst;
            ASSERT_TRUE(
                scaler.ScaleRows(after.data(), g.sw, g.sh, partial.data(), g.dw, g.dh, first, end));
            ASSERT_EQ(partial, newDst) << where;
        }
        // Rows past the picture are clipped; no source rows: no destination rows.
        std::vector<uint8_t> partial = oldDst;
        ASSERT_TRUE(
            scaler.ScaleRows(before.data(), g.sw, g.sh, partial.data(), g.dw, g.dh, -5, g.dh + 5));
        EXPECT_EQ(partial, oldDst);
        EXPECT_EQ(scaler.RowsReading(g.sw, g.sh, g.dw, g.dh, 3, 3), (std::pair<int, int>{0, 0}));
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, BoxScalerKernel,
                         ::testing::Values(CBoxScaler::Kernel::Widest,
                                           CBoxScaler::Kernel::Baseline),
                         [](const ::testing::TestParamInfo<CBoxScaler::Kernel>& kernel) {
                             return kernel.param == CBoxScaler::Kernel::Widest ? "Widest"
                                                                               : "Baseline";
                         });

TEST(BoxScaler, FirstPreviewPixelTakesTheSixteenDocumentedSamples) {
    // 1024 x 768 to 320 x 240: pixel (0, 0) samples row 0 at columns 0 x5, 1 x2, 2 x3, 3 x2,
    // 4 x3 and 5 x1.
    const int sw = 1024, sh = 768;
    std::vector<uint8_t> src(static_cast<size_t>(sw) * sh * 3, 0);
    for (int c = 0; c < 6; ++c) {
        src[c * 3 + 0] = static_cast<uint8_t>(10 * c);
        src[c * 3 + 1] = static_cast<uint8_t>(255 - 40 * c);
        src[c * 3 + 2] = static_cast<uint8_t>(c == 5 ? 255 : 0);
    }
    const int hits[6] = {5, 2, 3, 2, 3, 1};
    unsigned sums[3] = {0, 0, 0};
    for (int c = 0; c < 6; ++c) {
        for (int ch = 0; ch < 3; ++ch) sums[ch] += hits[c] * src[c * 3 + ch];
    }
    std::vector<uint8_t> dst(320 * 240 * 3);
    ASSERT_TRUE(ScaleImage(src.data(), sw, sh, dst.data(), 320, 240));
    EXPECT_EQ(dst[0], sums[0] / 16);
    EXPECT_EQ(dst[1], sums[1] / 16);
    EXPECT_EQ(dst[2], sums[2] / 16);
}

TEST(BoxScaler, DefaultRegionNeverReadsLastColumnOrRow) {
    // 400 x 235 to 320 x 240: source column 399 and row 234 are never sampled, and the last view
    // pixel is source pixel (398, 233).
    const int sw = 400, sh = 235;
    std::vector<uint8_t> src(static_cast<size_t>(sw) * sh * 3, 0);
    for (int y = 0; y < sh; ++y) {
        for (int x = 0; x < sw; ++x) {
            if (x == sw - 1 || y == sh - 1) src[(static_cast<size_t>(y) * sw + x) * 3] = 255;
        }
    }
    const size_t corner = (static_cast<size_t>(233) * sw + 398) * 3;
    src[corner + 1] = 77;
    std::vector<uint8_t> dst(320 * 240 * 3);
    ASSERT_TRUE(ScaleImage(src.data(), sw, sh, dst.data(), 320, 240));
    for (size_t k = 0; k < dst.size(); k += 3) ASSERT_EQ(dst[k], 0) << "pixel " << k / 3;
    EXPECT_EQ(dst[dst.size() - 3 + 1], 77);
}

TEST(BoxScaler, FactorOneShiftsByOnePixel) {
    // Same size in and out: pixel (j, i) is source pixel (j - 1, i - 1), row and column 0 repeat.
    std::mt19937 rng(5);
    const int w = 37, h = 23;
    const std::vector<uint8_t> src = RandomPicture(w, h, rng);
    std::vector<uint8_t> dst(src.size());
    ASSERT_TRUE(ScaleImage(src.data(), w, h, dst.data(), w, h));
    for (int i = 0; i < h; ++i) {
        for (int j = 0; j < w; ++j) {
            const size_t from = (static_cast<size_t>(i > 0 ? i - 1 : 0) * w + (j > 0 ? j - 1 : 0));
            const size_t to = static_cast<size_t>(i) * w + j;
            for (int ch = 0; ch < 3; ++ch) {
                ASSERT_EQ(dst[to * 3 + ch], src[from * 3 + ch]) << j << "," << i;
            }
        }
    }
}

TEST(BoxScaler, RejectsEmptyOrNegativeSizesAndLeavesDestination) {
    const std::vector<uint8_t> src(64 * 3, 9);
    std::vector<uint8_t> dst(64 * 3, 0x5A);
    const Geometry cases[] = {{8, 8, 8, 0},  {8, 8, 0, 8},  {0, 8, 8, 8},  {8, 0, 8, 8},
                              {-1, 8, 8, 8}, {8, 8, -3, 8}, {8, 8, 8, -1}, {0, 0, 0, 0}};
    CBoxScaler scaler;
    for (const Geometry& g : cases) {
        EXPECT_FALSE(scaler.Scale(src.data(), g.sw, g.sh, dst.data(), g.dw, g.dh));
    }
    EXPECT_FALSE(ScaleImage(nullptr, 8, 8, dst.data(), 8, 8));
    EXPECT_FALSE(ScaleImage(src.data(), 8, 8, nullptr, 8, 8));
    for (uint8_t b : dst) ASSERT_EQ(b, 0x5A);
}

}  // namespace
}  // namespace lumivo
