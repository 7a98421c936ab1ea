#include "server/png_file_screen.h"

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/fake/manual_clock.h"

namespace lumivo {
namespace {

namespace fs = std::filesystem;

// Writes a PNG of any colour type and depth from rows of raw samples (top row first).
void WritePng(const fs::path& path, int width, int height, int colorType, int bitDepth,
              const std::vector<std::vector<uint8_t>>& rows,
              const std::vector<png_color>& palette = {}) {
    std::FILE* file = std::fopen(path.string().c_str(), "wb");
    ASSERT_NE(file, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, bitDepth, colorType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    png_write_info(png, info);
    for (const auto& row : rows) png_write_row(png, row.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

// Blue, green, red of screen pixel (x, y) in the test picture.
std::array<uint8_t, 3> Colour(int x, int y) {
    return {static_cast<uint8_t>(10 + x * 20), static_cast<uint8_t>(5 + y * 30),
            static_cast<uint8_t>(200 - x - y)};
}

void WriteRgbPicture(const fs::path& path, int width, int height) {
    std::vector<std::vector<uint8_t>> rows(height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const auto c = Colour(x, y);
            rows[y].insert(rows[y].end(), {c[2], c[1], c[0]});
        }
    }
    WritePng(path, width, height, PNG_COLOR_TYPE_RGB, 8, rows);
}

std::vector<uint8_t> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

class PngFileScreenTest : public testing::Test {
  protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() /
                ("lumivo_png_screen_" + std::to_string(::getpid()) + "_" +
                 testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_dir);
        m_file = m_dir / "screen.png";
    }
    void TearDown() override { fs::remove_all(m_dir); }

    CPngFileScreen MakeScreen() {
        return CPngFileScreen(
            m_file.string(), [this](const std::string& t) { m_vTexts.push_back(t); }, &m_clock);
    }
    // Moves the file's modification time on, so a rewrite is seen even on coarse clocks.
    void Touch(int seconds) {
        fs::last_write_time(m_file, fs::last_write_time(m_file) + std::chrono::seconds(seconds));
    }
    std::string Loaded(int w, int h) const {
        return "Screen file " + m_file.string() + " loaded (" + std::to_string(w) + " x " +
               std::to_string(h) + ").";
    }
    std::string CannotRead(const std::string& reason) const {
        return "Cannot read screen file " + m_file.string() + ": " + reason;
    }

    fs::path m_dir, m_file;
    ManualClock m_clock;
    std::vector<std::string> m_vTexts;
};

TEST_F(PngFileScreenTest, CopiesRectanglesBottomUpWithBlackOutside) {
    const int w = 7, h = 5;
    WriteRgbPicture(m_file, w, h);
    CPngFileScreen screen = MakeScreen();
    int sw = 0, sh = 0;
    ASSERT_TRUE(screen.GetScreenSize(sw, sh));
    EXPECT_EQ(sw, w);
    EXPECT_EQ(sh, h);
    EXPECT_EQ(m_vTexts, std::vector<std::string>{Loaded(w, h)});
    struct Rect {
        int x, y, width, height;
    };
    const Rect rects[] = {{0, 0, 7, 5}, {2, 1, 3, 2},     {-2, -1, 5, 4},
                          {5, 3, 4, 4}, {-3, -3, 13, 11}, {7, 0, 2, 2},
                          {0, 5, 3, 1}, {-10, 2, 4, 1},   {1, 1, 0, 3}};
    for (const Rect& r : rects) {
        std::vector<uint8_t> out(static_cast<size_t>(r.width) * r.height * 3 + 3, 0x77);
        ASSERT_TRUE(screen.CopyRect(r.x, r.y, r.width, r.height, out.data()));
        for (int k = 0; k < r.height; ++k) {
            const int y = r.y + r.height - 1 - k;
            for (int j = 0; j < r.width; ++j) {
                const int x = r.x + j;
                const bool inside = x >= 0 && y >= 0 && x < w && y < h;
                const auto c = inside ? Colour(x, y) : std::array<uint8_t, 3>{0, 0, 0};
                const uint8_t* p = &out[(static_cast<size_t>(k) * r.width + j) * 3];
                ASSERT_EQ((std::array<uint8_t, 3>{p[0], p[1], p[2]}), c)
                    << "rect " << r.x << "," << r.y << " " << r.width << "x" << r.height << " at "
                    << x << "," << y;
            }
        }
        EXPECT_EQ(out.back(), 0x77) << "wrote past the rectangle";
    }
    EXPECT_FALSE(screen.CopyRect(0, 0, -1, 2, nullptr));
}

TEST_F(PngFileScreenTest, AcceptsEveryColourTypeAsEightBitRgb) {
    struct Case {
        const char* name;
        int colorType, bitDepth;
        std::vector<uint8_t> row;  // one row of two pixels
        std::vector<png_color> palette;
        std::array<uint8_t, 6> expected;  // blue, green, red of both pixels
    };
    const Case cases[] = {
        {"grey 8", PNG_COLOR_TYPE_GRAY, 8, {40, 200}, {}, {40, 40, 40, 200, 200, 200}},
        {"grey 1", PNG_COLOR_TYPE_GRAY, 1, {0x40}, {}, {0, 0, 0, 255, 255, 255}},
        {"grey alpha",
         PNG_COLOR_TYPE_GRAY_ALPHA,
         8,
         {90, 0, 30, 255},
         {},
         {90, 90, 90, 30, 30, 30}},
        {"palette 4",
         PNG_COLOR_TYPE_PALETTE,
         4,
         {0x10},
         {{1, 2, 3}, {250, 100, 50}},
         {50, 100, 250, 3, 2, 1}},
        {"rgb 16",
         PNG_COLOR_TYPE_RGB,
         16,
         {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0, 0, 0xFF, 0xFF, 0x80, 0},
         {},
         {0x9A, 0x56, 0x12, 0x80, 0xFF, 0}},
        {"rgba 8", PNG_COLOR_TYPE_RGB_ALPHA, 8, {1, 2, 3, 0, 7, 8, 9, 128}, {}, {3, 2, 1, 9, 8, 7}},
    };
    for (const Case& c : cases) {
        WritePng(m_file, 2, 1, c.colorType, c.bitDepth, {c.row}, c.palette);
        CPngFileScreen screen = MakeScreen();
        std::array<uint8_t, 6> out{};
        ASSERT_TRUE(screen.CopyRect(0, 0, 2, 1, out.data())) << c.name;
        EXPECT_EQ(out, c.expected) << c.name;
    }
}

TEST_F(PngFileScreenTest, ReloadsWhenTheFileChangesAtMostEveryInterval) {
    WriteRgbPicture(m_file, 4, 3);
    CPngFileScreen screen = MakeScreen();
    int w = 0, h = 0;
    ASSERT_TRUE(screen.GetScreenSize(w, h));
    WriteRgbPicture(m_file, 6, 2);
    Touch(1);
    m_clock.Advance(CPngFileScreen::kCheckIntervalMs - 1);
    ASSERT_TRUE(screen.GetScreenSize(w, h));
    EXPECT_EQ(w, 4) << "checked again before the interval passed";
    m_clock.Advance(1);
    ASSERT_TRUE(screen.GetScreenSize(w, h));
    EXPECT_EQ(w, 6);
    EXPECT_EQ(h, 2);
    // Same size, new content: seen through the modification time.
    std::vector<std::vector<uint8_t>> white(2, std::vector<uint8_t>(6 * 3, 255));
    WritePng(m_file, 6, 2, PNG_COLOR_TYPE_RGB, 8, white);
    Touch(2);
    m_clock.Advance(CPngFileScreen::kCheckIntervalMs);
    std::vector<uint8_t> out(6 * 2 * 3);
    ASSERT_TRUE(screen.CopyRect(0, 0, 6, 2, out.data()));
    EXPECT_EQ(out, std::vector<uint8_t>(out.size(), 255));
    // An unchanged file is not read again.
    m_clock.Advance(CPngFileScreen::kCheckIntervalMs);
    ASSERT_TRUE(screen.GetScreenSize(w, h));
    EXPECT_EQ(m_vTexts, (std::vector<std::string>{Loaded(4, 3), Loaded(6, 2), Loaded(6, 2)}));
}

// Change reports: unknown without a picture, the whole screen after each load (a failed
// reload is no change), and nothing while the file stays as it is.
TEST_F(PngFileScreenTest, ReportsTheWholeScreenAfterEachLoadAndNothingOtherwise) {
    CPngFileScreen screen = MakeScreen();
    ScreenChanges changes;
    changes.known = true;
    screen.TakeChanges(changes);
    EXPECT_FALSE(changes.known) << "no picture yet";

    WriteRgbPicture(m_file, 4, 3);
    m_clock.Advance(CPngFileScreen::kCheckIntervalMs);
    struct Step {
        const char* name;
        std::vector<uint8_t> file;  // written before the step; empty: left alone
        int w, h;                   // picture written when file is empty and w > 0
        std::vector<ScreenRect> expected;
    };
    std::vector<std::vector<uint8_t>> rows(2, std::vector<uint8_t>(6 * 3, 9));
    const Step steps[] = {
        {"first load", {}, 0, 0, {{0, 0, 4, 3}}},
        {"unchanged file", {}, 0, 0, {}},
        {"new picture, new size", {}, 6, 2, {{0, 0, 6, 2}}},
        {"broken file keeps the picture", std::vector<uint8_t>(50, 'x'), 0, 0, {}},
        {"good file again", {}, 6, 2, {{0, 0, 6, 2}}},
    };
    int second = 1;
    for (const Step& step : steps) {
        if (!step.file.empty()) {
            WriteFile(m_file, step.file);
            Touch(second++);
        } else if (step.w > 0) {
            WritePng(m_file, step.w, step.h, PNG_COLOR_TYPE_RGB, 8, rows);
            Touch(second++);
        }
        m_clock.Advance(CPngFileScreen::kCheckIntervalMs);
        changes.rects.push_back({7, 7, 7, 7});  // stale contents are replaced
        screen.TakeChanges(changes);
        EXPECT_TRUE(changes.known) << step.name;
        EXPECT_EQ(changes.rects, step.expected) << step.name;
    }
    // A reload seen by a copy is still reported once, by the next TakeChanges.
    WritePng(m_file, 6, 2, PNG_COLOR_TYPE_RGB, 8, rows);
    Touch(second++);
    m_clock.Advance(CPngFileScreen::kCheckIntervalMs);
    std::vector<uint8_t> out(6 * 2 * 3);
    ASSERT_TRUE(screen.CopyRect(0, 0, 6, 2, out.data()));
    screen.TakeChanges(changes);
    EXPECT_EQ(changes.rects, (std::vector<ScreenRect>{{0, 0, 6, 2}}));
    screen.TakeChanges(changes);
    EXPECT_TRUE(changes.rects.empty());
}

TEST_F(PngFileScreenTest, MissingFileMeansNoScreenAndIsReportedOnce) {
    CPngFileScreen screen = MakeScreen();
    int w = 0, h = 0;
    EXPECT_FALSE(screen.GetScreenSize(w, h));
    std::vector<uint8_t> out(12, 0x55);
    EXPECT_FALSE(screen.CopyRect(0, 0, 2, 2, out.data()));
    m_clock.Advance(1000);
    EXPECT_FALSE(screen.GetScreenSize(w, h));
    ASSERT_EQ(m_vTexts.size(), 1u);
    EXPECT_EQ(m_vTexts[0].rfind(CannotRead(""), 0), 0u) << m_vTexts[0];
    EXPECT_EQ(m_vTexts[0].back(), '.');
    WriteRgbPicture(m_file, 3, 3);
    m_clock.Advance(CPngFileScreen::kCheckIntervalMs);
    EXPECT_TRUE(screen.GetScreenSize(w, h));
    EXPECT_EQ(m_vTexts.back(), Loaded(3, 3));
}

TEST_F(PngFileScreenTest, BrokenFilesKeepTheLastGoodPicture) {
    WriteRgbPicture(m_file, 5, 4);
    const std::vector<uint8_t> good = ReadFile(m_file);
    CPngFileScreen screen = MakeScreen();
    int w = 0, h = 0;
    ASSERT_TRUE(screen.GetScreenSize(w, h));

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* reason;
    };
    const Case cases[] = {
        {"garbage", std::vector<uint8_t>(100, 'x'), "not a PNG file."},
        {"empty", {}, "not a PNG file."},
        {"truncated", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2), nullptr},
    };
    int second = 10;
    for (const Case& c : cases) {
        WriteFile(m_file, c.bytes);
        Touch(second++);
        m_clock.Advance(CPngFileScreen::kCheckIntervalMs);
        ASSERT_TRUE(screen.GetScreenSize(w, h)) << c.name;
        EXPECT_EQ(w, 5) << c.name;
        EXPECT_EQ(h, 4) << c.name;
        ASSERT_EQ(m_vTexts.back().rfind(CannotRead(""), 0), 0u)
            << c.name << ": " << m_vTexts.back();
        if (c.reason) {
            EXPECT_EQ(m_vTexts.back(), CannotRead(c.reason)) << c.name;
        }
    }
    // A failure is reported once until it changes: garbage and empty give the same text.
    EXPECT_EQ(m_vTexts.size(), 3u);
    std::vector<uint8_t> out(5 * 4 * 3);
    ASSERT_TRUE(screen.CopyRect(0, 0, 5, 4, out.data()));
    const auto c = Colour(0, 3);  // bottom-left pixel comes first
    EXPECT_EQ(out[0], c[0]);
    EXPECT_EQ(out[2], c[2]);
}

TEST_F(PngFileScreenTest, RefusesHostileDimensions) {
    // A valid 1 x 1 picture whose header is rewritten to claim another size.
    auto withSize = [&](uint32_t width, uint32_t height) {
        WriteRgbPicture(m_file, 1, 1);
        std::vector<uint8_t> bytes = ReadFile(m_file);
        const uint8_t dims[8] = {uint8_t(width >> 24), uint8_t(width >> 16),  uint8_t(width >> 8),
                                 uint8_t(width),       uint8_t(height >> 24), uint8_t(height >> 16),
                                 uint8_t(height >> 8), uint8_t(height)};
        std::copy(dims, dims + 8, bytes.begin() + 16);      // IHDR data starts at byte 16
        const uLong crc = crc32(0, bytes.data() + 12, 17);  // type and data of IHDR
        for (int k = 0; k < 4; ++k) bytes[29 + k] = static_cast<uint8_t>(crc >> (24 - 8 * k));
        WriteFile(m_file, bytes);
    };
    const std::pair<uint32_t, uint32_t> sizes[] = {
        {16385, 1}, {1, 16385}, {16384, 16384}, {100000, 100000}};
    for (auto [width, height] : sizes) {
        withSize(width, height);
        m_vTexts.clear();
        CPngFileScreen screen = MakeScreen();
        int w = 0, h = 0;
        EXPECT_FALSE(screen.GetScreenSize(w, h)) << width << "x" << height;
        ASSERT_EQ(m_vTexts.size(), 1u);
        EXPECT_EQ(m_vTexts[0].rfind(CannotRead(""), 0), 0u) << m_vTexts[0];
    }
}

TEST_F(PngFileScreenTest, RefusesMorePixelsThanTheBoundFromTheHeaderAlone) {
    // Headers of a 1 x 1 picture rewritten to claim sizes within the side limit but above the
    // pixel limit; padding after the picture makes some files long enough that their data could
    // be there, so only the bound on pixels refuses them.
    struct Case {
        uint32_t width;
        uint32_t height;
        size_t padding;
    } cases[] = {{16384, 16384, 0}, {8193, 8192, 256 * 1024}, {16384, 4097, 256 * 1024}};
    for (const Case& c : cases) {
        WriteRgbPicture(m_file, 1, 1);
        std::vector<uint8_t> bytes = ReadFile(m_file);
        const uint8_t dims[8] = {uint8_t(c.width >> 24),  uint8_t(c.width >> 16),
                                 uint8_t(c.width >> 8),   uint8_t(c.width),
                                 uint8_t(c.height >> 24), uint8_t(c.height >> 16),
                                 uint8_t(c.height >> 8),  uint8_t(c.height)};
        std::copy(dims, dims + 8, bytes.begin() + 16);
        const uLong crc = crc32(0, bytes.data() + 12, 17);
        for (int k = 0; k < 4; ++k) bytes[29 + k] = static_cast<uint8_t>(crc >> (24 - 8 * k));
        if (c.padding == 0) {
            EXPECT_LT(bytes.size(), 400u);  // a few hundred bytes
        }
        bytes.resize(bytes.size() + c.padding, 0);
        WriteFile(m_file, bytes);
        m_vTexts.clear();
        CPngFileScreen screen = MakeScreen();
        int w = 0, h = 0;
        EXPECT_FALSE(screen.GetScreenSize(w, h)) << c.width << "x" << c.height;
        ASSERT_EQ(m_vTexts.size(), 1u);
        EXPECT_EQ(m_vTexts[0],
                  CannotRead("picture too large (" + std::to_string(c.width) + " x " +
                             std::to_string(c.height) + "; at most 67108864 pixels)."));
    }
}

}  // namespace
}  // namespace lumivo
