#include "server/change_area.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <vector>

namespace lumivo {
namespace {

// Region of 300 x 200 at screen (100, 50).
constexpr int kRegionX = 100, kRegionY = 50, kRegionW = 300, kRegionH = 200;

std::vector<uint8_t> Coverage(const std::vector<ScreenRect>& rects, int width, int height) {
    std::vector<uint8_t> covered(static_cast<size_t>(width) * height, 0);
    for (const ScreenRect& r : rects) {
        for (int y = std::max(r.y, 0); y < std::min(r.y + r.height, height); ++y) {
            for (int x = std::max(r.x, 0); x < std::min(r.x + r.width, width); ++x) {
                covered[static_cast<size_t>(y) * width + x] = 1;
            }
        }
    }
    return covered;
}

TEST(ChangeAreaTest, ReportsAreCutToTheRegion) {
    struct Case {
        const char* name;
        ScreenRect report;                 // screen pixels
        std::vector<ScreenRect> expected;  // region pixels
        bool all = false;                  // the whole region
    };
    const Case cases[] = {
        {"inside", {110, 60, 5, 7}, {{10, 10, 5, 7}}},
        {"across the top-left corner", {90, 40, 20, 30}, {{0, 0, 10, 20}}},
        {"across the bottom-right corner", {390, 240, 50, 50}, {{290, 190, 10, 10}}},
        {"larger than the region", {-1000, -1000, 5000, 5000}, {}, true},
        {"left of the region", {0, 60, 100, 10}, {}},
        {"below the region", {150, 250, 10, 10}, {}},
        {"empty", {150, 60, 0, 10}, {}},
        {"negative size", {150, 60, -5, 10}, {}},
        {"sums that overflow 32 bits", {INT_MAX - 5, INT_MAX - 5, INT_MAX, INT_MAX}, {}},
        {"from far left to inside", {INT_MIN, 60, INT_MAX, 10}, {}},
    };
    for (const Case& c : cases) {
        CChangeArea area;
        area.Clear(kRegionW, kRegionH);
        area.Add(c.report, kRegionX, kRegionY);
        EXPECT_EQ(area.IsAll(), c.all) << c.name;
        EXPECT_EQ(area.Rects(), c.expected) << c.name;
        EXPECT_EQ(area.IsEmpty(), c.expected.empty() && !c.all) << c.name;
    }
}

// However many rectangles come, the list stays at kMaxRects, covers every one of them, and
// turns into "everything" once it would list half of what the region holds.
TEST(ChangeAreaTest, StaysShortCoversEverythingAddedAndTurnsIntoAllWhenLarge) {
    std::mt19937 rng(5);
    for (int trial = 0; trial < 200; ++trial) {
        CChangeArea area;
        area.Clear(kRegionW, kRegionH);
        std::vector<ScreenRect> added;
        const int count = 1 + static_cast<int>(rng() % 60);
        const int maxSide = trial % 2 ? 12 : 90;
        for (int k = 0; k < count; ++k) {
            const ScreenRect r{
                static_cast<int>(rng() % kRegionW), static_cast<int>(rng() % kRegionH),
                1 + static_cast<int>(rng() % maxSide), 1 + static_cast<int>(rng() % maxSide)};
            added.push_back(r);
            area.Add({r.x + kRegionX, r.y + kRegionY, r.width, r.height}, kRegionX, kRegionY);
        }
        if (area.IsAll()) continue;
        ASSERT_LE(area.Rects().size(), CChangeArea::kMaxRects);
        int64_t listed = 0;
        for (const ScreenRect& r : area.Rects()) {
            listed += int64_t{r.width} * r.height;
            ASSERT_GE(r.x, 0);
            ASSERT_GE(r.y, 0);
            ASSERT_LE(r.x + r.width, kRegionW);
            ASSERT_LE(r.y + r.height, kRegionH);
        }
        ASSERT_LT(2 * listed, int64_t{kRegionW} * kRegionH) << "should have become everything";
        const auto want = Coverage(added, kRegionW, kRegionH);
        const auto got = Coverage(area.Rects(), kRegionW, kRegionH);
        for (size_t p = 0; p < want.size(); ++p) {
            ASSERT_TRUE(!want[p] || got[p]) << "trial " << trial << ": pixel " << p % kRegionW
                                            << "," << p / kRegionW << " lost";
        }
    }
    // Everything stays everything; Clear starts again.
    CChangeArea area;
    area.Clear(kRegionW, kRegionH);
    area.MarkAll();
    area.Add({kRegionX, kRegionY, 1, 1}, kRegionX, kRegionY);
    EXPECT_TRUE(area.IsAll());
    EXPECT_TRUE(area.Rects().empty());
    area.Clear(kRegionW, kRegionH);
    EXPECT_TRUE(area.IsEmpty());
}

TEST(ChangeAreaTest, ContainedRectanglesAreNotListedTwice) {
    CChangeArea area;
    area.Clear(kRegionW, kRegionH);
    area.Add({kRegionX + 10, kRegionY + 10, 5, 5}, kRegionX, kRegionY);
    area.Add({kRegionX + 12, kRegionY + 11, 2, 2}, kRegionX, kRegionY);  // inside the first
    EXPECT_EQ(area.Rects(), (std::vector<ScreenRect>{{10, 10, 5, 5}}));
    area.Add({kRegionX + 40, kRegionY, 3, 3}, kRegionX, kRegionY);
    area.Add({kRegionX, kRegionY, 30, 30}, kRegionX, kRegionY);  // holds the first
    EXPECT_EQ(area.Rects(), (std::vector<ScreenRect>{{40, 0, 3, 3}, {0, 0, 30, 30}}));
}

}  // namespace
}  // namespace lumivo
