#include "server/block_encoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>

#include "common/diagnostics.h"

namespace lumivo {
namespace {

constexpr uint8_t kGuardByte = 0xEE;
constexpr size_t kGuardBytes = 64;

struct Size {
    int width, height;
};

// A picture with smooth gradients and a little noise: JPEG keeps it close, PNG must keep it exact.
std::vector<uint8_t> TestPicture(int width, int height, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 3];
            p[0] = static_cast<uint8_t>(40 + 150 * x / width + rng() % 3);
            p[1] = static_cast<uint8_t>(200 - 120 * y / height);
            p[2] = static_cast<uint8_t>(90 + 60 * (x + y) / (width + height));
        }
    }
    return pixels;
}

// Decodes a PNG stream to its rows as stored in the stream, top row first, samples in stream
// order. Returns false on any decoding failure or when the stream is not 8-bit RGB.
bool DecodePng(const uint8_t* data, size_t size, int& width, int& height,
               std::vector<uint8_t>& samples) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data, size)) return false;
    if (image.format != PNG_FORMAT_RGB) {
        png_image_free(&image);
        return false;
    }
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    samples.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, samples.data(), 0, nullptr) != 0;
}

struct QuietJpegError {
    jpeg_error_mgr base;
    bool failed = false;
};

// Decodes a JPEG stream to RGB samples, top row first; false on failure.
bool DecodeJpeg(const uint8_t* data, size_t size, int& width, int& height,
                std::vector<uint8_t>& samples) {
    jpeg_decompress_struct cinfo{};
    QuietJpegError errors;
    cinfo.err = jpeg_std_error(&errors.base);
    // Decoding a stream this program produced; a failure is a test failure, reported by exit.
    errors.base.error_exit = [](j_common_ptr) {
        std::fprintf(stderr, "libjpeg failed while decoding a test stream\n");
        std::abort();
    };
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    width = static_cast<int>(cinfo.output_width);
    height = static_cast<int>(cinfo.output_height);
    samples.resize(static_cast<size_t>(width) * height * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = &samples[static_cast<size_t>(cinfo.output_scanline) * width * 3];
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

// A destination of the given capacity followed by a guard region that must stay untouched.
struct GuardedBuffer {
    explicit GuardedBuffer(int size)
        : capacity(size), bytes(static_cast<size_t>(size) + kGuardBytes, kGuardByte) {}
    bool GuardIntact() const {
        for (size_t k = static_cast<size_t>(capacity); k < bytes.size(); ++k) {
            if (bytes[k] != kGuardByte) return false;
        }
        return true;
    }
    int capacity;
    std::vector<uint8_t> bytes;
};

int Png(const std::vector<uint8_t>& pixels, Size s, GuardedBuffer& out) {
    return EncodePng(pixels.data(), s.width, s.height, out.bytes.data(), out.capacity);
}

int Jpeg(const std::vector<uint8_t>& pixels, Size s, GuardedBuffer& out, int quality) {
    return EncodeJpeg(pixels.data(), s.width, s.height, out.bytes.data(), out.capacity, quality);
}

const Size kSizes[] = {{1, 1}, {1, 9}, {9, 1}, {7, 13}, {16, 16}, {17, 33}, {64, 64}, {100, 37}};

TEST(BlockEncoder, PngCarriesStoredRowsAndBytesExactly) {
    for (Size s : kSizes) {
        const auto pixels = TestPicture(s.width, s.height, 1);
        GuardedBuffer out(static_cast<int>(pixels.size()) + 1024);
        const int length = Png(pixels, s, out);
        ASSERT_GT(length, 0) << s.width << "x" << s.height;
        EXPECT_TRUE(out.GuardIntact());
        // IHDR: bit depth 8, colour type 2 (RGB), no interlacing.
        EXPECT_EQ(out.bytes[24], 8);
        EXPECT_EQ(out.bytes[25], 2);
        EXPECT_EQ(out.bytes[28], 0);
        int w = 0, h = 0;
        std::vector<uint8_t> decoded;
        ASSERT_TRUE(DecodePng(out.bytes.data(), static_cast<size_t>(length), w, h, decoded));
        EXPECT_EQ(w, s.width);
        EXPECT_EQ(h, s.height);
        // The stream's top row is stored row 0 and its "red" sample is the blue byte.
        EXPECT_EQ(decoded, pixels) << s.width << "x" << s.height;
    }
}

TEST(BlockEncoder, JpegIsBaselineAndCloseToThePicture) {
    for (Size s : kSizes) {
        const auto pixels = TestPicture(s.width, s.height, 2);
        GuardedBuffer out(static_cast<int>(pixels.size()) + 4096);
        const int length = Jpeg(pixels, s, out, 90);
        ASSERT_GT(length, 0) << s.width << "x" << s.height;
        EXPECT_TRUE(out.GuardIntact());
        bool baseline = false, progressive = false;
        for (int k = 0; k + 1 < length; ++k) {
            if (out.bytes[k] != 0xFF) continue;
            baseline |= out.bytes[k + 1] == 0xC0;
            progressive |= out.bytes[k + 1] == 0xC2;
        }
        EXPECT_TRUE(baseline);
        EXPECT_FALSE(progressive);
        int w = 0, h = 0;
        std::vector<uint8_t> decoded;
        ASSERT_TRUE(DecodeJpeg(out.bytes.data(), static_cast<size_t>(length), w, h, decoded));
        ASSERT_EQ(w, s.width);
        ASSERT_EQ(h, s.height);
        long totalError = 0;
        int worst = 0;
        for (size_t k = 0; k < pixels.size(); ++k) {
            const int e = std::abs(int(decoded[k]) - int(pixels[k]));
            totalError += e;
            worst = std::max(worst, e);
        }
        EXPECT_LT(static_cast<double>(totalError) / pixels.size(), 6.0)
            << s.width << "x" << s.height;
        EXPECT_LT(worst, 40) << s.width << "x" << s.height;
    }
}

TEST(BlockEncoder, JpegKeepsStoredRowOrderAndByteOrder) {
    // Stored rows 0-7 are blue-byte heavy, the rest green-byte heavy: the decoded top rows must
    // show the first stream sample ("red") high.
    const Size s{16, 16};
    std::vector<uint8_t> pixels(16 * 16 * 3);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            uint8_t* p = &pixels[(y * 16 + x) * 3];
            p[0] = y < 8 ? 230 : 10;
            p[1] = y < 8 ? 10 : 230;
            p[2] = 10;
        }
    }
    GuardedBuffer out(8192);
    const int length = Jpeg(pixels, s, out, 95);
    ASSERT_GT(length, 0);
    int w = 0, h = 0;
    std::vector<uint8_t> decoded;
    ASSERT_TRUE(DecodeJpeg(out.bytes.data(), static_cast<size_t>(length), w, h, decoded));
    EXPECT_GT(decoded[0], 200);  // top-left "red" = blue byte of stored row 0
    EXPECT_LT(decoded[1], 40);
    EXPECT_GT(decoded[(15 * 16) * 3 + 1], 200);  // bottom-left "green" of stored row 15
}

TEST(BlockEncoder, StreamsFitExactlyOrFailWithoutWritingPastCapacity) {
    // The stream's exact length fits; one byte less fails and nothing beyond it is touched.
    std::string noise;
    for (Size s : {Size{4, 4}, Size{16, 16}, Size{33, 17}, Size{64, 64}}) {
        const auto pixels = TestPicture(s.width, s.height, 3);
        for (int format = 0; format < 2; ++format) {
            auto encode = [&](GuardedBuffer& b) {
                return format == 0 ? Png(pixels, s, b) : Jpeg(pixels, s, b, 75);
            };
            GuardedBuffer roomy(1 << 20);
            const int length = encode(roomy);
            ASSERT_GT(length, 0);
            GuardedBuffer exact(length);
            ASSERT_EQ(encode(exact), length) << "format " << format;
            EXPECT_TRUE(
                std::equal(exact.bytes.begin(), exact.bytes.begin() + length, roomy.bytes.begin()));
            EXPECT_TRUE(exact.GuardIntact());
            testing::internal::CaptureStderr();
            for (int capacity : {length - 1, length / 2, 1}) {
                GuardedBuffer tight(capacity);
                EXPECT_LE(encode(tight), 0) << "format " << format << " capacity " << capacity;
                EXPECT_TRUE(tight.GuardIntact()) << "format " << format << " capacity " << capacity;
            }
            noise += testing::internal::GetCapturedStderr();
        }
    }
    EXPECT_EQ(noise, "");
}

// The pixels a format codes longest: random bytes, which deflate cannot compress, for PNG;
// samples at 0 or 255 at random, the largest steps, for JPEG.
std::vector<uint8_t> WorstPicture(bool jpeg, Size s, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> pixels(static_cast<size_t>(s.width) * s.height * 3);
    for (auto& b : pixels) b = static_cast<uint8_t>(jpeg ? ((rng() & 1) != 0 ? 255 : 0) : rng());
    return pixels;
}

TEST(BlockEncoder, BlockImageCapacityHoldsTheWorstPicturesOfEverySize) {
    // The raw size alone does not hold such a block of either format.
    GuardedBuffer raw(14 * 14 * 3);
    EXPECT_EQ(Png(WorstPicture(false, {14, 14}, 4), {14, 14}, raw), -1);
    EXPECT_LE(Jpeg(WorstPicture(true, {14, 14}, 4), {14, 14}, raw, 0), 0);
    EXPECT_TRUE(raw.GuardIntact());

    // Every side a block can have, square, and blocks cut to a strip by the view's edges.
    std::vector<Size> sizes;
    for (int side = 1; side <= 160; ++side) sizes.push_back({side, side});
    for (Size cut : {Size{2, 146}, Size{146, 2}, Size{1, 147}, Size{147, 1}, Size{14, 15},
                     Size{17, 147}, Size{147, 33}}) {
        sizes.push_back(cut);
    }
    for (Size s : sizes) {
        for (int format = 0; format < 2; ++format) {
            const auto pixels =
                WorstPicture(format == 1, s, static_cast<unsigned>(s.width * 1000 + s.height));
            GuardedBuffer out(BlockImageCapacity(format == 1, s.width, s.height));
            ASSERT_LE(out.capacity, kMaxBlockImageLength);
            const int length = format == 0 ? Png(pixels, s, out) : Jpeg(pixels, s, out, 100);
            EXPECT_TRUE(out.GuardIntact());
            // Beyond a block update's image length the capacity is that length, and what does
            // not fit fails.
            if (out.capacity == kMaxBlockImageLength) continue;
            EXPECT_GT(length, 0) << "format " << format << " " << s.width << "x" << s.height;
        }
    }
    EXPECT_EQ(BlockImageCapacity(false, 0, 5), 0);
    EXPECT_EQ(BlockImageCapacity(true, 160, 160), kMaxBlockImageLength);
}

TEST(BlockEncoder, OverflowIsToldOnTheDiagnosticChannel) {
    std::FILE* channel = std::tmpfile();
    ASSERT_NE(channel, nullptr);
    SetDiagnosticsOutput(channel);
    const auto pixels = TestPicture(4, 4, 4);
    GuardedBuffer out(4 * 4 * 3);
    EXPECT_EQ(Png(pixels, {4, 4}, out), -1);
    EXPECT_LE(Jpeg(pixels, {4, 4}, out, 75), 0);
    GuardedBuffer roomy(4096);
    EXPECT_GT(Png(pixels, {4, 4}, roomy), 0);  // a success says nothing
    SetDiagnosticsOutput(nullptr);
    std::rewind(channel);
    std::string text;
    for (int c; (c = std::fgetc(channel)) != EOF;) text += static_cast<char>(c);
    std::fclose(channel);
    EXPECT_EQ(text,
              "lumivo: encoder: PNG of 4x4 not made in 48 bytes\n"
              "lumivo: encoder: JPEG of 4x4 not made in 48 bytes\n");
}

TEST(BlockEncoder, BadArgumentsAndLibraryErrorsFailQuietly) {
    const auto pixels = TestPicture(8, 8, 5);
    std::vector<uint8_t> out(4096);
    SetDiagnosticsOutput(nullptr);  // quiet whatever LUMIVO_DEBUG says
    testing::internal::CaptureStderr();
    EXPECT_EQ(EncodePng(nullptr, 8, 8, out.data(), 4096), -1);
    EXPECT_EQ(EncodePng(pixels.data(), 8, 8, nullptr, 4096), -1);
    EXPECT_EQ(EncodePng(pixels.data(), 0, 8, out.data(), 4096), -1);
    EXPECT_EQ(EncodePng(pixels.data(), 8, -1, out.data(), 4096), -1);
    EXPECT_EQ(EncodePng(pixels.data(), 8, 8, out.data(), 0), -1);
    EXPECT_LE(EncodeJpeg(nullptr, 8, 8, out.data(), 4096, 75), 0);
    EXPECT_LE(EncodeJpeg(pixels.data(), 8, 0, out.data(), 4096, 75), 0);
    EXPECT_LE(EncodeJpeg(pixels.data(), 8, 8, out.data(), -5, 75), 0);
    // Sizes the libraries refuse: JPEG is limited to 65500 pixels a side, libpng to a million
    // columns by default. The libraries' own errors must end only the encoding.
    const std::vector<uint8_t> wide(static_cast<size_t>(1000001) * 3, 128);
    std::vector<uint8_t> big(1 << 22);
    EXPECT_LE(EncodeJpeg(wide.data(), 70000, 1, big.data(), static_cast<int>(big.size()), 75), 0);
    EXPECT_EQ(EncodePng(wide.data(), 1000001, 1, big.data(), static_cast<int>(big.size())), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Still usable afterwards.
    EXPECT_GT(EncodePng(pixels.data(), 8, 8, out.data(), 4096), 0);
    EXPECT_GT(EncodeJpeg(pixels.data(), 8, 8, out.data(), 4096, 75), 0);
}

TEST(BlockEncoder, QualityExtremesAreAccepted) {
    const auto pixels = TestPicture(32, 32, 6);
    std::vector<uint8_t> out(1 << 16);
    const int q0 = EncodeJpeg(pixels.data(), 32, 32, out.data(), 1 << 16, 0);
    const int q100 = EncodeJpeg(pixels.data(), 32, 32, out.data(), 1 << 16, 100);
    EXPECT_GT(q0, 0);
    EXPECT_GT(q100, q0);
}

}  // namespace
}  // namespace lumivo
