#include "server/screen_preview.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <random>
#include <vector>

#include "server/box_scaler.h"
#include "tests/server/imaging_rig.h"

namespace lumivo {
namespace {

using test::Frame;
using test::ImagingRig;

struct Decoded {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;  // stream order: row 0 first, samples as stored
};

// Decodes a PNG stream without any conversion, so the bytes come back in the server's layout.
Decoded DecodePng(const uint8_t* data, size_t size) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    Decoded out;
    if (!png_image_begin_read_from_memory(&image, data, size)) return out;
    image.format = PNG_FORMAT_RGB;
    out.pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) return out;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    return out;
}

std::vector<Frame> Previews(ImagingRig& rig) {
    std::vector<Frame> out;
    for (auto& f : rig.TakeFrames()) {
        if (f.type == PTYPE_SCREENPREVIEW) out.push_back(std::move(f));
    }
    return out;
}

// The image inside a preview payload, after checking its length field.
std::vector<uint8_t> PreviewImage(const Frame& f) {
    EXPECT_GE(f.payload.size(), 4u);
    const auto length = static_cast<size_t>(GetI32(f.payload.data()));
    EXPECT_EQ(length + 4, f.payload.size());
    return {f.payload.begin() + 4, f.payload.end()};
}

void FillDistinct(MemoryScreen& screen, int width, int height) {
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            screen.SetPixel(x, y, static_cast<uint8_t>(x), static_cast<uint8_t>(y),
                            static_cast<uint8_t>(x * 7 + y));
        }
    }
}

// Asks for a preview and decodes the one that comes (an empty picture if not exactly one does).
Decoded RequestOnePreview(ImagingRig& rig) {
    rig.TakeFrames();
    rig.Deliver(PTYPE_REQUESTFULLSHOT, nullptr, 0);
    const auto previews = Previews(rig);
    EXPECT_EQ(previews.size(), 1u);
    if (previews.size() != 1) return {};
    const auto png = PreviewImage(previews[0]);
    return DecodePng(png.data(), png.size());
}

TEST(ScreenPreviewTest, WholeScreenAtTheViewSizeWhateverTheRegion) {
    ImagingRig rig(640, 480);
    FillDistinct(rig.screen, 640, 480);
    rig.Start();
    rig.Login(ClientSettings{100, 100, 320, 240, 50, 50, 1, 0});  // region 50 x 50
    rig.RunFrame();                                               // loads the view settings
    const Decoded d = RequestOnePreview(rig);
    ASSERT_EQ(d.width, 320);
    ASSERT_EQ(d.height, 240);
    // The whole screen, box-scaled, not the region.
    std::vector<uint8_t> screen(640 * 480 * 3);
    ASSERT_TRUE(rig.screen.CopyRect(0, 0, 640, 480, screen.data()));
    std::vector<uint8_t> expected(320 * 240 * 3);
    ASSERT_TRUE(ScaleImage(screen.data(), 640, 480, expected.data(), 320, 240));
    EXPECT_EQ(d.pixels, expected);
}

TEST(ScreenPreviewTest, AtFactorOneThePictureIsOffsetByOnePixel) {
    ImagingRig rig(64, 48);
    FillDistinct(rig.screen, 64, 48);
    rig.Start();
    rig.Login(ClientSettings{0, 0, 64, 48, 64, 48, 1, 0});
    rig.RunFrame();
    const Decoded d = RequestOnePreview(rig);
    ASSERT_EQ(d.width, 64);
    ASSERT_EQ(d.height, 48);
    std::vector<uint8_t> screen(64 * 48 * 3);
    ASSERT_TRUE(rig.screen.CopyRect(0, 0, 64, 48, screen.data()));
    for (int i = 0; i < 48; ++i) {
        for (int j = 0; j < 64; ++j) {
            const int si = i == 0 ? 0 : i - 1;
            const int sj = j == 0 ? 0 : j - 1;
            ASSERT_EQ(0, std::memcmp(&d.pixels[(i * 64 + j) * 3], &screen[(si * 64 + sj) * 3], 3))
                << j << "," << i;
        }
    }
}

TEST(ScreenPreviewTest, JpegWhenTheServerUsesJpeg) {
    ImagingRig rig(640, 480);
    rig.config.useJpeg = 1;
    rig.config.jpegQuality = 50;
    rig.Start();
    rig.Login(ClientSettings{0, 0, 320, 240, 400, 235, 1, 0});
    rig.Deliver(PTYPE_REQUESTFULLSHOT, nullptr, 0);
    const auto previews = Previews(rig);
    ASSERT_EQ(previews.size(), 1u);
    const auto image = PreviewImage(previews[0]);
    ASSERT_GE(image.size(), 2u);
    EXPECT_EQ(image[0], 0xFF);
    EXPECT_EQ(image[1], 0xD8);
}

TEST(ScreenPreviewTest, APictureLargerEncodedThanRawIsNotSent) {
    // Noise one pixel wide: nothing to compress, and every 3-byte row costs a filter byte.
    ImagingRig rig(1, 2000);
    std::mt19937 rng(1);
    for (int y = 0; y < 2000; ++y) rig.screen.SetPixel(0, y, rng(), rng(), rng());
    rig.Start();
    rig.Login(ClientSettings{0, 0, 1, 2000, 1, 2000, 1, 0});
    rig.RunFrame();
    rig.TakeFrames();
    rig.Deliver(PTYPE_REQUESTFULLSHOT, nullptr, 0);
    EXPECT_TRUE(Previews(rig).empty());
    EXPECT_TRUE(rig.session.IsLoggedIn());

    // The same request on a plain screen is answered.
    for (int y = 0; y < 2000; ++y) rig.screen.SetPixel(0, y, 1, 2, 3);
    rig.Deliver(PTYPE_REQUESTFULLSHOT, nullptr, 0);
    EXPECT_EQ(Previews(rig).size(), 1u);
}

TEST(ScreenPreviewTest, NoFullScreenSurfaceNoPreview) {
    ImagingRig rig(64, 48);
    rig.imaging.FramePumpTimerProc();  // listener only; the setup failed or never ran
    rig.Login(ClientSettings{0, 0, 64, 48, 64, 48, 1, 0});
    rig.screen.available = false;
    EXPECT_FALSE(rig.imaging.CreateCaptureSurfaces());
    rig.Deliver(PTYPE_REQUESTFULLSHOT, nullptr, 0);
    EXPECT_TRUE(Previews(rig).empty());
}

}  // namespace
}  // namespace lumivo
