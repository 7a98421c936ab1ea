// Every image format the server encodes and the client decodes runs through the same cases: a
// block cut from a screen where it lies (rows a screen row apart) comes back as it was (exactly
// for lossless formats), at every block size the settings allow and at the screen's edges, and
// damaged or lying streams are refused without a crash by both decoders. A new format is one
// more traits struct in kCodecs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <zlib.h>

#include "client/block_decoder.h"
#include "common/pixel_view.h"
#include "server/block_encoder.h"

namespace lumivo {
namespace {

using Bytes = std::vector<uint8_t>;
using Sides = std::pair<uint32_t, uint32_t>;

// ---- the formats ----

struct PngCodec {
    static constexpr const char* kName = "PNG";
    static constexpr int kWorstError = 0;  // lossless
    static constexpr double kMeanError = 0.0;
    static constexpr bool kChecksummed = true;  // every chunk carries a CRC
    static constexpr size_t kOptionalTail = 0;  // bytes at the end a decoder may do without
    // The room the server gives a block image of this size.
    static int Capacity(int width, int height) { return BlockImageCapacity(false, width, height); }
    static int Encode(CImageEncoder& encoder, const ConstPixelView& picture, uint8_t* out,
                      int capacity) {
        return encoder.EncodePng(picture, out, capacity);
    }
    static bool Decode(CImageDecoder& decoder, const Bytes& s, int maxWidth, int maxHeight) {
        return decoder.DecodePng(s.data(), static_cast<int>(s.size()), maxWidth, maxHeight);
    }
    static bool Decode(const Bytes& s, DecodedImage& out, int maxWidth, int maxHeight) {
        return DecodePng(s.data(), static_cast<int>(s.size()), out, maxWidth, maxHeight);
    }
    // Replaces the IHDR size fields and fixes the chunk's checksum, so that only the header
    // claims a size the data does not have.
    static Bytes WithHeaderSize(Bytes png, uint32_t width, uint32_t height) {
        const auto put = [&](size_t at, uint32_t v) {
            for (int i = 0; i < 4; ++i) png[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
        };
        put(16, width);  // signature 8, length 4, "IHDR" 4
        put(20, height);
        put(29, static_cast<uint32_t>(crc32(0, png.data() + 12, 17)));  // "IHDR" and 13 bytes
        return png;
    }
    // Header sizes beyond any limit, checked before anything is decoded.
    static std::vector<Sides> LyingSizes(uint32_t w, uint32_t h) {
        return {{4097, h}, {w, 100000}, {0x7fffffff, 0x7fffffff}, {0, h}, {w, 0}};
    }
    struct Cut {
        const char* name;
        size_t length;
    };
    // Cuts at the places where the stream's parts end.
    static std::vector<Cut> Cuts(size_t size) {
        return {{"signature only", 8},
                {"header cut", 20},
                {"half", size / 2},
                {"no end chunk", size - 12},
                {"end chunk cut", size - 1}};
    }
};

struct JpegCodec {
    static constexpr const char* kName = "JPEG";
    static constexpr int kQuality = 90;
    // Chroma subsampling smears a hard one-pixel edge by half the step, so single samples are
    // not bounded; the mean is, and a wrong stride, row order or sample order is off by far more.
    static constexpr int kWorstError = 255;
    static constexpr double kMeanError = 20.0;  // small blocks of hard edges: about 14
    static constexpr bool kChecksummed = false;
    static constexpr size_t kOptionalTail = 2;  // the end marker
    static int Capacity(int width, int height) { return BlockImageCapacity(true, width, height); }
    static int Encode(CImageEncoder& encoder, const ConstPixelView& picture, uint8_t* out,
                      int capacity) {
        return encoder.EncodeJpeg(picture, out, capacity, kQuality);
    }
    static bool Decode(CImageDecoder& decoder, const Bytes& s, int maxWidth, int maxHeight) {
        return decoder.DecodeJpeg(s.data(), static_cast<int>(s.size()), maxWidth, maxHeight);
    }
    static bool Decode(const Bytes& s, DecodedImage& out, int maxWidth, int maxHeight) {
        return DecodeJpeg(s.data(), static_cast<int>(s.size()), out, maxWidth, maxHeight);
    }
    // Replaces the frame size (the first SOFn segment).
    static Bytes WithHeaderSize(Bytes jpeg, uint32_t width, uint32_t height) {
        for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
            if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
                jpeg[i + 5] = static_cast<uint8_t>(height >> 8);
                jpeg[i + 6] = static_cast<uint8_t>(height);
                jpeg[i + 7] = static_cast<uint8_t>(width >> 8);
                jpeg[i + 8] = static_cast<uint8_t>(width);
                return jpeg;
            }
        }
        ADD_FAILURE() << "no frame header";
        return jpeg;
    }
    static std::vector<Sides> LyingSizes(uint32_t w, uint32_t h) {
        return {{65000, h}, {w, 65000}, {4097, h}, {0, h}, {w, 0}};
    }
    struct Cut {
        const char* name;
        size_t length;
    };
    static std::vector<Cut> Cuts(size_t size) {
        return {{"start marker only", 2},
                {"inside the tables", 100},
                {"half", size / 2},
                {"last scan bytes", size - 40}};
    }
};

// ---- pictures ----

// A screen-like picture: smooth areas, hard edges and some texture, distinct per row, column
// and sample so that a flipped row order, a wrong stride or exchanged samples show.
std::vector<uint8_t> ScreenPicture(int width, int height) {
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 3];
            const bool panel = (x / 24 + y / 16) % 3 == 0;
            p[0] = static_cast<uint8_t>(panel ? 200 : 40 + x % 97);
            p[1] = static_cast<uint8_t>(panel ? 180 : 60 + y % 89);
            p[2] = static_cast<uint8_t>(panel ? 90 : (x * 3 + y * 5) % 160 + ((x ^ y) & 7) * 4);
        }
    }
    return pixels;
}

// The screen the blocks are cut from: odd sides, so that edge blocks are narrow and short.
constexpr int kScreenWidth = 331;
constexpr int kScreenHeight = 203;

template <typename Codec>
class CodecConformance : public ::testing::Test {
  protected:
    CodecConformance() : m_screen(ScreenPicture(kScreenWidth, kScreenHeight)) {}

    [[nodiscard]] ConstPixelView Screen() const {
        return PackedView<const uint8_t>(m_screen.data(), kScreenWidth, kScreenHeight);
    }
    // Encodes a picture into a buffer of the room the server gives it, with guard bytes behind;
    // empty on failure.
    Bytes Encode(const ConstPixelView& picture) {
        const int capacity = Codec::Capacity(picture.width, picture.height);
        Bytes out(static_cast<size_t>(capacity) + kGuardBytes, kGuard);
        const int length = Codec::Encode(m_encoder, picture, out.data(), capacity);
        for (size_t k = static_cast<size_t>(capacity); k < out.size(); ++k) {
            EXPECT_EQ(out[k], kGuard) << "written past the capacity";
        }
        if (length <= 0) return {};
        out.resize(static_cast<size_t>(length));
        return out;
    }
    // Decodes with both decoders and checks that they agree on the size and samples 0 to 2.
    void ExpectDecodesTo(const Bytes& stream, const ConstPixelView& expected) {
        ASSERT_TRUE(Codec::Decode(m_decoder, stream, kMaxDecodedImageSide, kMaxDecodedImageSide));
        const ConstPixelView& picture = m_decoder.Picture();
        ASSERT_EQ(picture.width, expected.width);
        ASSERT_EQ(picture.height, expected.height);
        DecodedImage image;
        ASSERT_TRUE(Codec::Decode(stream, image, kMaxDecodedImageSide, kMaxDecodedImageSide));
        ASSERT_EQ(image.width, static_cast<uint32_t>(expected.width));
        ASSERT_EQ(image.height, static_cast<uint32_t>(expected.height));
        int worst = 0;
        double total = 0;
        for (int k = 0; k < expected.height; ++k) {
            for (int j = 0; j < expected.width * 3; ++j) {
                const int sample = picture.Row(k)[j];
                ASSERT_EQ(sample, image.pixels[(static_cast<size_t>(k) * expected.width +
                                                static_cast<size_t>(j / 3)) *
                                                   4 +
                                               static_cast<size_t>(j % 3)])
                    << "the decoders differ at row " << k << " byte " << j;
                const int error = std::abs(sample - expected.Row(k)[j]);
                worst = std::max(worst, error);
                total += error;
            }
        }
        EXPECT_LE(worst, Codec::kWorstError);
        EXPECT_LE(total / (expected.width * expected.height * 3.0), Codec::kMeanError);
    }
    // Both decoders refuse the stream; the free one leaves its image empty.
    void ExpectRefused(const Bytes& stream, int maxWidth = kMaxDecodedImageSide,
                       int maxHeight = kMaxDecodedImageSide) {
        EXPECT_FALSE(Codec::Decode(m_decoder, stream, maxWidth, maxHeight));
        EXPECT_EQ(m_decoder.Picture().pixels, nullptr);
        DecodedImage image;
        image.width = 99;
        EXPECT_FALSE(Codec::Decode(stream, image, maxWidth, maxHeight));
        EXPECT_EQ(image.width, 0u);
        EXPECT_TRUE(image.pixels.empty());
    }
    // Both decoders accept the stream within the bounds.
    void ExpectAccepted(const Bytes& stream, int maxWidth = kMaxDecodedImageSide,
                        int maxHeight = kMaxDecodedImageSide) {
        EXPECT_TRUE(Codec::Decode(m_decoder, stream, maxWidth, maxHeight));
        DecodedImage image;
        EXPECT_TRUE(Codec::Decode(stream, image, maxWidth, maxHeight));
    }

    static constexpr size_t kGuardBytes = 64;
    static constexpr uint8_t kGuard = 0xA5;
    std::vector<uint8_t> m_screen;
    CImageEncoder m_encoder;  // one of each for the whole test: their memory is reused
    CImageDecoder m_decoder;
};

struct CodecNames {
    template <typename Codec>
    static std::string GetName(int) {
        return Codec::kName;
    }
};

using kCodecs = ::testing::Types<PngCodec, JpegCodec>;
TYPED_TEST_SUITE(CodecConformance, kCodecs, CodecNames);

// ---- round trip ----

TYPED_TEST(CodecConformance, BlocksCutWhereTheyLieComeBackAtEverySize) {
    // The smallest and largest block sizes the settings allow, odd ones, and the thin slivers
    // that edge blocks become.
    const struct {
        int width;
        int height;
    } sizes[] = {{1, 1}, {1, 160}, {160, 1}, {4, 4}, {5, 7}, {13, 3}, {97, 33}, {160, 160}};
    for (const auto& s : sizes) {
        for (const auto& [x, y] : {std::pair{0, 0},
                                   {37, 11},
                                   {kScreenWidth - s.width, 0},
                                   {0, kScreenHeight - s.height}}) {
            SCOPED_TRACE(testing::Message()
                         << s.width << "x" << s.height << " at " << x << "," << y);
            const ConstPixelView block = this->Screen().Part(x, y, s.width, s.height);
            const Bytes stream = this->Encode(block);
            ASSERT_FALSE(stream.empty());
            this->ExpectDecodesTo(stream, block);
        }
    }
}

TYPED_TEST(CodecConformance, EveryBlockOfAGridUpToTheScreensEdgesComesBack) {
    for (const int blockSize : {4, 45, 96, 160}) {
        SCOPED_TRACE(testing::Message() << "block size " << blockSize);
        // The last column and row are cut by the screen's right and bottom edges.
        for (int y = 0; y < kScreenHeight; y += blockSize) {
            for (int x = 0; x < kScreenWidth; x += blockSize) {
                if (blockSize == 4 && x % 64 != 0 && x + blockSize < kScreenWidth) continue;
                const ConstPixelView block =
                    this->Screen().Part(x, y, std::min(blockSize, kScreenWidth - x),
                                        std::min(blockSize, kScreenHeight - y));
                SCOPED_TRACE(testing::Message() << "at " << x << "," << y);
                const Bytes stream = this->Encode(block);
                ASSERT_FALSE(stream.empty());
                this->ExpectDecodesTo(stream, block);
            }
        }
    }
}

TYPED_TEST(CodecConformance, AStrideIsTheSameAsAPackedCopy) {
    const ConstPixelView block = this->Screen().Part(100, 50, 33, 21);
    std::vector<uint8_t> packed(block.RowBytes() * block.height);
    CopyPixels(block, PackedView(packed.data(), block.width, block.height));
    EXPECT_EQ(this->Encode(block),
              this->Encode(PackedView<const uint8_t>(packed.data(), block.width, block.height)));
}

TYPED_TEST(CodecConformance, InvalidPicturesAndBuffersFail) {
    uint8_t out[4096];
    const ConstPixelView good = this->Screen().Part(0, 0, 8, 8);
    for (const ConstPixelView& bad :
         {ConstPixelView{nullptr, 8, 8, 24}, good.Part(0, 0, 0, 8), good.Part(0, 0, 8, -1),
          ConstPixelView{good.pixels, 8, 8, 23}}) {
        EXPECT_LE(TypeParam::Encode(this->m_encoder, bad, out, sizeof(out)), 0);
    }
    EXPECT_LE(TypeParam::Encode(this->m_encoder, good, nullptr, 4096), 0);
    EXPECT_LE(TypeParam::Encode(this->m_encoder, good, out, 0), 0);
    // A stream that does not fit fails, and the encoder goes on working after it.
    EXPECT_LE(TypeParam::Encode(this->m_encoder, good, out, 40), 0);
    EXPECT_GT(TypeParam::Encode(this->m_encoder, good, out, sizeof(out)), 0);
}

// ---- size bounds ----

TYPED_TEST(CodecConformance, SizeBoundsAreTheCallersAndNeverAbove4096) {
    const std::vector<uint8_t> wide = ScreenPicture(4097, 8);
    const Bytes view = this->Encode(PackedView<const uint8_t>(wide.data(), 240, 4));
    this->ExpectAccepted(view, 240, 4);
    this->ExpectRefused(view, 239, 4);
    this->ExpectRefused(view, 240, 3);
    this->ExpectRefused(view, 0, 0);
    const ConstPixelView all = PackedView<const uint8_t>(wide.data(), 4097, 8);
    this->ExpectRefused(this->Encode(all.Part(0, 0, 4097, 1)), 1 << 20, 1 << 20);
    this->ExpectAccepted(this->Encode(all.Part(0, 0, 4096, 1)));
}

TYPED_TEST(CodecConformance, HeadersClaimingOtherSizesAreRefused) {
    const ConstPixelView block = this->Screen().Part(3, 5, 16, 8);
    const Bytes stream = this->Encode(block);
    for (const auto& [w, h] : TypeParam::LyingSizes(16, 8)) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        this->ExpectRefused(TypeParam::WithHeaderSize(stream, w, h));
    }
    // Taller than the data: the rows run out.
    this->ExpectRefused(TypeParam::WithHeaderSize(stream, 16, 64));
    // The header edit itself is sound: the true size passes.
    this->ExpectDecodesTo(TypeParam::WithHeaderSize(stream, 16, 8), block);
}

// ---- damaged streams ----

TYPED_TEST(CodecConformance, TruncatedStreamsAreRefused) {
    const Bytes good = this->Encode(this->Screen().Part(64, 32, 64, 64));
    ASSERT_GT(good.size(), 400u);
    for (const auto& cut : TypeParam::Cuts(good.size())) {
        SCOPED_TRACE(cut.name);
        this->ExpectRefused(
            Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut.length)));
    }
    for (size_t length = 0; length < good.size() - 2; length += 97) {
        SCOPED_TRACE(length);
        this->ExpectRefused(
            Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length)));
    }
    this->ExpectDecodesTo(good, this->Screen().Part(64, 32, 64, 64));
    if (TypeParam::kOptionalTail > 0) {
        // Without only its end marker the picture is whole, and shown as it is.
        const std::vector<uint8_t> whole(this->m_decoder.Picture().pixels,
                                         this->m_decoder.Picture().pixels + 64 * 64 * 3);
        const Bytes unended(good.begin(),
                            good.end() - static_cast<std::ptrdiff_t>(TypeParam::kOptionalTail));
        ASSERT_TRUE(TypeParam::Decode(this->m_decoder, unended, 64, 64));
        EXPECT_TRUE(std::equal(whole.begin(), whole.end(), this->m_decoder.Picture().pixels));
    }
}

// The damage a checksum or a code table catches is refused; that a bit flip in compressed
// data always shows is more than a format promises, so there the decoders only must neither
// crash nor write beyond the picture the header names (the sanitizer build watches).
TYPED_TEST(CodecConformance, BitFlipsNeverCrashAndNeverGrowThePicture) {
    const ConstPixelView block = this->Screen().Part(200, 100, 40, 24);
    const Bytes good = this->Encode(block);
    for (size_t at = 0; at < good.size(); at += 3) {
        for (const uint8_t bit : {uint8_t{0x01}, uint8_t{0x80}}) {
            Bytes flipped = good;
            flipped[at] ^= bit;
            if (TypeParam::kChecksummed) {
                SCOPED_TRACE(testing::Message() << "byte " << at << " bit " << int{bit});
                this->ExpectRefused(flipped);
            } else if (TypeParam::Decode(this->m_decoder, flipped, 40, 24)) {
                EXPECT_LE(this->m_decoder.Picture().width, 40);
                EXPECT_LE(this->m_decoder.Picture().height, 24);
            }
            DecodedImage image;
            if (TypeParam::Decode(flipped, image, 40, 24)) {
                EXPECT_EQ(image.pixels.size(), size_t{image.width} * image.height * 4);
            }
        }
    }
    // Damage the format's checks catch: image data overwritten.
    Bytes damaged = good;
    for (size_t i = good.size() * 3 / 4; i < good.size() - 2; ++i) damaged[i] = 0xFF;
    this->ExpectRefused(damaged);
    // And the decoder that saw all that still decodes a good stream.
    this->ExpectDecodesTo(good, block);
}

TYPED_TEST(CodecConformance, GarbageAndEmptyInputsAreRefused) {
    Bytes noise(3000);
    uint32_t state = 12345;
    for (uint8_t& b : noise) b = static_cast<uint8_t>((state = state * 1103515245 + 12345) >> 16);
    this->ExpectRefused(noise);
    this->ExpectRefused(Bytes{0});
    EXPECT_FALSE(TypeParam::Decode(this->m_decoder, Bytes{}, 16, 16));
    DecodedImage image;
    EXPECT_FALSE(TypeParam::Decode(Bytes{}, image, 16, 16));
}

}  // namespace
}  // namespace lumivo
