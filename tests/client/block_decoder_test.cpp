// The cases every format shares (round trip, size bounds, lying headers, truncated and damaged
// streams) are in tests/codec; these are the ones particular to PNG or JPEG.
#include "client/block_decoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>

namespace lumivo {
namespace {

using Bytes = std::vector<uint8_t>;

// ---- streams made here with the libraries themselves ----

struct PngShape {
    uint32_t width = 8;
    uint32_t height = 6;
    int colorType = PNG_COLOR_TYPE_RGB;
    int bitDepth = 8;
    bool interlaced = false;
};

int PngChannels(int colorType) {
    switch (colorType) {
        case PNG_COLOR_TYPE_RGB:
            return 3;
        case PNG_COLOR_TYPE_RGB_ALPHA:
            return 4;
        case PNG_COLOR_TYPE_GRAY_ALPHA:
            return 2;
        default:
            return 1;
    }
}

// Sample s of pixel (x, y): distinct per row, column and sample, so that a flipped row order
// or exchanged samples show.
uint8_t Sample(uint32_t x, uint32_t y, int s) {
    return static_cast<uint8_t>(x * 29 + y * 71 + s * 97 + 5);
}

// Raw rows of the shape's layout (16-bit samples as two equal bytes; depths below 8 as a fixed
// pattern of small values).
Bytes PngRaw(const PngShape& shape) {
    if (shape.bitDepth < 8) {
        const size_t rowBytes = (size_t(shape.width) * shape.bitDepth + 7) / 8;
        return Bytes(rowBytes * shape.height, 0x21);
    }
    const int samples = PngChannels(shape.colorType);
    const int bytesPerSample = shape.bitDepth / 8;
    Bytes raw;
    for (uint32_t y = 0; y < shape.height; ++y) {
        for (uint32_t x = 0; x < shape.width; ++x) {
            for (int s = 0; s < samples; ++s) {
                const uint8_t v =
                    shape.colorType == PNG_COLOR_TYPE_PALETTE ? (x + y) % 4 : Sample(x, y, s);
                for (int b = 0; b < bytesPerSample; ++b) raw.push_back(v);
            }
        }
    }
    return raw;
}

void AppendToVector(png_structp png, png_bytep data, size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

Bytes EncodePng(const PngShape& shape) {
    Bytes out;
    Bytes raw = PngRaw(shape);
    std::vector<png_bytep> rows(shape.height);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        ADD_FAILURE() << "test PNG could not be written";
        return {};
    }
    png_set_write_fn(png, &out, AppendToVector, nullptr);
    png_set_IHDR(png, info, shape.width, shape.height, shape.bitDepth, shape.colorType,
                 shape.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    if (shape.colorType == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, palette, 4);
    png_write_info(png, info);
    const size_t rowBytes = raw.size() / shape.height;
    for (uint32_t y = 0; y < shape.height; ++y) rows[y] = raw.data() + y * rowBytes;
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

struct JpegShape {
    uint32_t width = 16;
    uint32_t height = 8;
    int components = 3;  // 1 grey, 3 RGB, 4 CMYK
    bool progressive = false;
    std::vector<jpeg_scan_info> scans;  // a scan script of its own, when not empty
};

// Smooth content, so that a lossless-quality JPEG gives the samples back within a few steps.
uint8_t SmoothSample(uint32_t x, uint32_t y, int s) {
    return static_cast<uint8_t>(s == 0   ? 20 + x * 6
                                : s == 1 ? 230 - y * 7
                                : s == 2 ? 60 + x * 3 + y * 3
                                         : 128 + y * 2);
}

Bytes EncodeJpeg(const JpegShape& shape) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = shape.width;
    cinfo.image_height = shape.height;
    cinfo.input_components = shape.components;
    cinfo.in_color_space = shape.components == 1   ? JCS_GRAYSCALE
                           : shape.components == 4 ? JCS_CMYK
                                                   : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 100, TRUE);
    for (int c = 0; c < cinfo.num_components; ++c) {  // no chroma subsampling
        cinfo.comp_info[c].h_samp_factor = 1;
        cinfo.comp_info[c].v_samp_factor = 1;
    }
    if (shape.progressive) jpeg_simple_progression(&cinfo);
    if (!shape.scans.empty()) {
        cinfo.scan_info = shape.scans.data();
        cinfo.num_scans = static_cast<int>(shape.scans.size());
    }
    jpeg_start_compress(&cinfo, TRUE);
    Bytes row(shape.width * shape.components);
    while (cinfo.next_scanline < cinfo.image_height) {
        for (uint32_t x = 0; x < shape.width; ++x) {
            for (int s = 0; s < shape.components; ++s) {
                row[x * shape.components + s] = SmoothSample(x, cinfo.next_scanline, s);
            }
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

// A progressive script of one interleaved DC scan and AC scans for single coefficients of the
// first `singleBandComponents` components (the others get one AC scan each).
std::vector<jpeg_scan_info> ManyScans(int singleBandComponents) {
    std::vector<jpeg_scan_info> scans;
    scans.push_back({3, {0, 1, 2, 0}, 0, 0, 0, 0});
    for (int c = 0; c < 3; ++c) {
        if (c < singleBandComponents) {
            for (int k = 1; k < 64; ++k) scans.push_back({1, {c, 0, 0, 0}, k, k, 0, 0});
        } else {
            scans.push_back({1, {c, 0, 0, 0}, 1, 63, 0, 0});
        }
    }
    return scans;
}

bool Decode(bool jpeg, const Bytes& stream, DecodedImage& out, int maxWidth = kMaxDecodedImageSide,
            int maxHeight = kMaxDecodedImageSide) {
    const int size = static_cast<int>(stream.size());
    return jpeg ? DecodeJpeg(stream.data(), size, out, maxWidth, maxHeight)
                : DecodePng(stream.data(), size, out, maxWidth, maxHeight);
}

Bytes Cut(const Bytes& b, size_t n) {
    return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(std::min(n, b.size())));
}

// ---- PNG ----

TEST(DecodePngTest, RgbAndRgbaComeBackExactlyInStoredOrder) {
    for (const PngShape& shape : {PngShape{8, 6, PNG_COLOR_TYPE_RGB, 8, false},
                                  PngShape{5, 9, PNG_COLOR_TYPE_RGB_ALPHA, 8, false},
                                  PngShape{13, 11, PNG_COLOR_TYPE_RGB, 8, true},
                                  PngShape{7, 3, PNG_COLOR_TYPE_RGB_ALPHA, 8, true},
                                  PngShape{1, 1, PNG_COLOR_TYPE_RGB, 8, false}}) {
        SCOPED_TRACE(testing::Message()
                     << shape.width << "x" << shape.height << " type " << shape.colorType
                     << (shape.interlaced ? " interlaced" : ""));
        DecodedImage image;
        ASSERT_TRUE(Decode(false, EncodePng(shape), image));
        ASSERT_EQ(image.width, shape.width);
        ASSERT_EQ(image.height, shape.height);
        ASSERT_EQ(image.pixels.size(), size_t(shape.width) * shape.height * 4);
        const bool alpha = shape.colorType == PNG_COLOR_TYPE_RGB_ALPHA;
        for (uint32_t y = 0; y < shape.height; ++y) {
            for (uint32_t x = 0; x < shape.width; ++x) {
                const uint8_t* p = &image.pixels[(size_t(y) * shape.width + x) * 4];
                ASSERT_EQ(p[0], Sample(x, y, 0)) << x << "," << y;
                ASSERT_EQ(p[1], Sample(x, y, 1)) << x << "," << y;
                ASSERT_EQ(p[2], Sample(x, y, 2)) << x << "," << y;
                ASSERT_EQ(p[3], alpha ? Sample(x, y, 3) : 255) << x << "," << y;
            }
        }
    }
}

TEST(DecodePngTest, OtherKindsOfPngAreRefused) {
    const struct {
        const char* name;
        PngShape shape;
    } cases[] = {
        {"8-bit grey", {8, 8, PNG_COLOR_TYPE_GRAY, 8, false}},
        {"8-bit grey with alpha", {8, 8, PNG_COLOR_TYPE_GRAY_ALPHA, 8, false}},
        {"8-bit palette", {8, 8, PNG_COLOR_TYPE_PALETTE, 8, false}},
        {"4-bit palette", {8, 8, PNG_COLOR_TYPE_PALETTE, 4, false}},
        {"16-bit RGB", {8, 8, PNG_COLOR_TYPE_RGB, 16, false}},
        {"16-bit RGBA", {8, 8, PNG_COLOR_TYPE_RGB_ALPHA, 16, false}},
        {"1-bit grey", {8, 8, PNG_COLOR_TYPE_GRAY, 1, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DecodedImage image;
        image.width = 99;
        EXPECT_FALSE(Decode(false, EncodePng(c.shape), image));
        EXPECT_EQ(image.width, 0u);
        EXPECT_TRUE(image.pixels.empty());
    }
    // The next good stream decodes normally.
    DecodedImage image;
    EXPECT_TRUE(Decode(false, EncodePng({}), image));
}

// ---- JPEG ----

void ExpectCloseToSmooth(const DecodedImage& image, const JpegShape& shape) {
    ASSERT_EQ(image.width, shape.width);
    ASSERT_EQ(image.height, shape.height);
    ASSERT_EQ(image.pixels.size(), size_t(shape.width) * shape.height * 4);
    int worst = 0;
    for (uint32_t y = 0; y < shape.height; ++y) {
        for (uint32_t x = 0; x < shape.width; ++x) {
            const uint8_t* p = &image.pixels[(size_t(y) * shape.width + x) * 4];
            for (int s = 0; s < 3; ++s)
                worst = std::max(worst, std::abs(p[s] - SmoothSample(x, y, s)));
            if (shape.components == 4) {
                worst = std::max(worst, std::abs(p[3] - SmoothSample(x, y, 3)));
            } else {
                ASSERT_EQ(p[3], 255);
            }
        }
    }
    EXPECT_LE(worst, 4);  // quality 100 without subsampling; a flip or swap is off by far more
}

TEST(DecodeJpegTest, ThreeAndFourComponentImagesComeBackInStoredOrder) {
    for (const JpegShape& shape : {JpegShape{16, 8, 3, false, {}}, JpegShape{33, 17, 3, false, {}},
                                   JpegShape{24, 16, 3, true, {}}, JpegShape{8, 8, 4, false, {}},
                                   JpegShape{1, 1, 3, false, {}}}) {
        SCOPED_TRACE(testing::Message()
                     << shape.width << "x" << shape.height << " components " << shape.components
                     << (shape.progressive ? " progressive" : ""));
        DecodedImage image;
        ASSERT_TRUE(Decode(true, EncodeJpeg(shape), image));
        ExpectCloseToSmooth(image, shape);
    }
}

TEST(DecodeJpegTest, GreyImagesAreRefused) {
    DecodedImage image;
    EXPECT_FALSE(Decode(true, EncodeJpeg({16, 8, 1, false, {}}), image));
    EXPECT_TRUE(image.pixels.empty());
}

TEST(DecodeJpegTest, ProgressiveStreamsWithTooManyScansAreRefused) {
    const std::vector<jpeg_scan_info> within = ManyScans(1);  // 1 + 63 + 2 scans
    const std::vector<jpeg_scan_info> beyond = ManyScans(3);  // 1 + 3 x 63 scans
    ASSERT_LE(within.size(), size_t(kMaxJpegScans));
    ASSERT_GT(beyond.size(), size_t(kMaxJpegScans));
    DecodedImage image;
    EXPECT_TRUE(Decode(true, EncodeJpeg({16, 16, 3, false, within}), image));
    ExpectCloseToSmooth(image, {16, 16, 3, false, {}});
    EXPECT_FALSE(Decode(true, EncodeJpeg({16, 16, 3, false, beyond}), image));
}

// ---- both ----

TEST(BlockDecoderTest, GarbageIsRefusedSilently) {
    Bytes noise(3000);
    uint32_t state = 12345;
    for (uint8_t& b : noise) b = static_cast<uint8_t>((state = state * 1103515245 + 12345) >> 16);
    Bytes pngThenNoise = Cut(EncodePng({}), 33);  // signature and header, then noise
    pngThenNoise.insert(pngThenNoise.end(), noise.begin(), noise.end());
    Bytes jpegThenNoise = {0xFF, 0xD8};
    jpegThenNoise.insert(jpegThenNoise.end(), noise.begin(), noise.end());
    const Bytes png = EncodePng({});
    const Bytes jpeg = EncodeJpeg({});

    testing::internal::CaptureStderr();
    DecodedImage image;
    for (const bool asJpeg : {false, true}) {
        SCOPED_TRACE(asJpeg ? "JPEG" : "PNG");
        EXPECT_FALSE(Decode(asJpeg, noise, image));
        EXPECT_FALSE(Decode(asJpeg, pngThenNoise, image));
        EXPECT_FALSE(Decode(asJpeg, jpegThenNoise, image));
        EXPECT_FALSE(Decode(asJpeg, Bytes{0}, image));
        EXPECT_FALSE(Decode(asJpeg, asJpeg ? png : jpeg, image));  // the other format
        const Bytes& own = asJpeg ? jpeg : png;
        EXPECT_FALSE(Decode(asJpeg, Cut(own, own.size() / 3), image));
    }
    EXPECT_FALSE(DecodePng(nullptr, 10, image));
    EXPECT_FALSE(DecodeJpeg(nullptr, 10, image));
    EXPECT_FALSE(DecodePng(png.data(), 0, image));
    EXPECT_FALSE(DecodeJpeg(jpeg.data(), 0, image));
    EXPECT_FALSE(DecodePng(png.data(), -1, image));
    EXPECT_FALSE(DecodeJpeg(jpeg.data(), -1, image));
    EXPECT_FALSE(Decode(false, EncodePng({8, 8, PNG_COLOR_TYPE_GRAY, 8, false}), image));
    EXPECT_FALSE(Decode(true, EncodeJpeg({8, 8, 1, false, {}}), image));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(BlockDecoderTest, WarningsAreSwallowedAndHarmlessOnesDoNotRefuse) {
    // PNG: an ancillary chunk with a wrong checksum is dropped with a library warning.
    Bytes png = EncodePng({});
    const Bytes text = {0, 0, 0, 4, 't', 'E', 'X', 't', 'a', 0, 'b', 'c', 0xDE, 0xAD, 0xBE, 0xEF};
    png.insert(png.begin() + 33, text.begin(), text.end());  // after the header chunk
    // JPEG: stray bytes between two markers give the library's "extraneous bytes" warning.
    Bytes jpeg = EncodeJpeg({});
    const size_t app0Length = (jpeg[4] << 8) | jpeg[5];
    jpeg.insert(jpeg.begin() + 4 + static_cast<std::ptrdiff_t>(app0Length), {0x12, 0x34, 0x56});

    testing::internal::CaptureStderr();
    DecodedImage image;
    EXPECT_TRUE(Decode(false, png, image));
    EXPECT_EQ(image.width, 8u);
    EXPECT_TRUE(Decode(true, jpeg, image));
    ExpectCloseToSmooth(image, {});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// The drawing decoder keeps samples 0 to 2 of what the free decoders give, also where those
// carry alpha or a fourth component, and reuses its memory across formats and sizes.
TEST(ImageDecoderTest, GivesTheFreeDecodersSamplesWithoutTheFourthByte) {
    const struct {
        bool jpeg;
        Bytes stream;
    } cases[] = {
        {false, EncodePng({8, 6, PNG_COLOR_TYPE_RGB, 8, false})},
        {false, EncodePng({5, 9, PNG_COLOR_TYPE_RGB_ALPHA, 8, false})},
        {false, EncodePng({7, 3, PNG_COLOR_TYPE_RGB_ALPHA, 8, true})},
        {true, EncodeJpeg({33, 17, 3, false, {}})},
        {true, EncodeJpeg({24, 16, 3, true, {}})},
        {true, EncodeJpeg({8, 8, 4, false, {}})},
        {false, EncodePng({1, 1, PNG_COLOR_TYPE_RGB, 8, false})},
    };
    CImageDecoder decoder;
    for (const auto& c : cases) {
        const int size = static_cast<int>(c.stream.size());
        DecodedImage image;
        ASSERT_TRUE(Decode(c.jpeg, c.stream, image));
        ASSERT_TRUE(c.jpeg ? decoder.DecodeJpeg(c.stream.data(), size)
                           : decoder.DecodePng(c.stream.data(), size));
        const ConstPixelView& picture = decoder.Picture();
        ASSERT_EQ(picture.width, static_cast<int>(image.width));
        ASSERT_EQ(picture.height, static_cast<int>(image.height));
        ASSERT_EQ(picture.stride, image.width * 3u);
        for (uint32_t y = 0; y < image.height; ++y) {
            for (uint32_t x = 0; x < image.width; ++x) {
                for (int s = 0; s < 3; ++s) {
                    ASSERT_EQ(picture.Row(static_cast<int>(y))[x * 3 + s],
                              image.pixels[(y * image.width + x) * 4 + s])
                        << x << "," << y;
                }
            }
        }
    }
}

// ---- seeds for the fuzz target ----

// Writes the fuzz target's starting inputs (first byte: 0 PNG, 1 JPEG) when
// LUMIVO_WRITE_DECODER_SEEDS names a directory; each is checked against the decoders first.
TEST(BlockDecoderSeeds, WrittenOnRequest) {
    const char* dir = std::getenv("LUMIVO_WRITE_DECODER_SEEDS");
    if (!dir || !*dir) GTEST_SKIP() << "set LUMIVO_WRITE_DECODER_SEEDS to write the seeds";
    const struct {
        const char* name;
        bool jpeg;
        Bytes stream;
        bool decodes;
    } seeds[] = {
        {"png_rgb", false, EncodePng({8, 8, PNG_COLOR_TYPE_RGB, 8, false}), true},
        {"png_rgba_interlaced", false, EncodePng({5, 5, PNG_COLOR_TYPE_RGB_ALPHA, 8, true}), true},
        {"png_palette", false, EncodePng({4, 4, PNG_COLOR_TYPE_PALETTE, 8, false}), false},
        {"png_truncated", false, Cut(EncodePng({}), 50), false},
        {"jpeg_rgb", true, EncodeJpeg({16, 8, 3, false, {}}), true},
        {"jpeg_cmyk", true, EncodeJpeg({8, 8, 4, false, {}}), true},
        {"jpeg_progressive", true, EncodeJpeg({16, 16, 3, true, {}}), true},
        {"jpeg_truncated", true, Cut(EncodeJpeg({}), 400), false},
    };
    std::filesystem::create_directories(dir);
    for (const auto& s : seeds) {
        SCOPED_TRACE(s.name);
        DecodedImage image;
        EXPECT_EQ(Decode(s.jpeg, s.stream, image), s.decodes);
        Bytes file = {static_cast<uint8_t>(s.jpeg ? 1 : 0)};
        file.insert(file.end(), s.stream.begin(), s.stream.end());
        EXPECT_LT(file.size(), 4096u);
        std::ofstream out(std::filesystem::path(dir) / s.name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(file.data()),
                  static_cast<std::streamsize>(file.size()));
        EXPECT_TRUE(out.good());
    }
}

}  // namespace
}  // namespace lumivo
