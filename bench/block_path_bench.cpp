// A block's way through both programs, the earlier route against today's in one run: on the
// server, cutting a 96 x 96 block out of a captured 1280 x 720 screen and encoding it; on the
// client, decoding the block and drawing it into a view-sized back buffer. The earlier route is
// kept here as the reference: the block copied packed before encoding, a JPEG compressor made
// per block, and decoding into a fresh four-bytes-per-pixel image that is then copied three
// bytes at a time. A memcpy of the block's bytes is the floor. The ratio quoted is old / new.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "client/block_decoder.h"
#include "common/pixel_view.h"
#include "server/block_encoder.h"

namespace {

constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 720;
constexpr int kBlock = 96;
constexpr int kBlockX = 96 * 7;  // a block in the middle of the screen
constexpr int kBlockY = 96 * 3;
constexpr int kJpegQuality = 75;

// Desktop-like content: window panels, text-like strokes and a gradient.
std::vector<uint8_t> ScreenPicture() {
    std::vector<uint8_t> pixels(static_cast<size_t>(kScreenWidth) * kScreenHeight * 3);
    for (int y = 0; y < kScreenHeight; ++y) {
        for (int x = 0; x < kScreenWidth; ++x) {
            uint8_t* p = &pixels[(static_cast<size_t>(y) * kScreenWidth + x) * 3];
            const bool text = (y % 16) < 11 && ((x * 7 + y * 3) % 11) < 2 && (x / 40) % 4 != 3;
            const bool panel = (x / 320 + y / 180) % 2 == 0;
            p[0] = static_cast<uint8_t>(text ? 30 : panel ? 240 : 80 + x / 10);
            p[1] = static_cast<uint8_t>(text ? 30 : panel ? 240 : 120 + y / 8);
            p[2] = static_cast<uint8_t>(text ? 30 : panel ? 235 : 160);
        }
    }
    return pixels;
}

const std::vector<uint8_t>& Screen() {
    static const std::vector<uint8_t> screen = ScreenPicture();
    return screen;
}

lumivo::ConstPixelView Block() {
    return lumivo::PackedView<const uint8_t>(Screen().data(), kScreenWidth, kScreenHeight)
        .Part(kBlockX, kBlockY, kBlock, kBlock);
}

// ---- the earlier route ----

// The block copied into a packed buffer of its own, as the capture grid did for every block.
void CutPacked(const lumivo::ConstPixelView& block, std::vector<uint8_t>& packed) {
    for (int k = 0; k < block.height; ++k) {
        std::memcpy(packed.data() + k * block.RowBytes(), block.Row(k), block.RowBytes());
    }
}

int EncodeOld(bool jpeg, const lumivo::ConstPixelView& block, std::vector<uint8_t>& packed,
              std::vector<uint8_t>& out) {
    CutPacked(block, packed);
    const int capacity = static_cast<int>(out.size());
    if (!jpeg) return lumivo::EncodePng(packed.data(), kBlock, kBlock, out.data(), capacity);
    // The compressor was made and destroyed for every block.
    lumivo::CImageEncoder once;
    return once.EncodeJpeg(lumivo::PackedView<const uint8_t>(packed.data(), kBlock, kBlock),
                           out.data(), capacity, kJpegQuality);
}

// The decoded image (four bytes per pixel) copied three bytes at a time into the back buffer.
void CopyImageOld(const lumivo::DecodedImage& image, uint8_t* buffer, int bufferWidth, int x,
                  int y) {
    const size_t stride = static_cast<size_t>(bufferWidth) * 3;
    for (uint32_t i = 0; i < image.height; ++i) {
        const uint8_t* src = image.pixels.data() + static_cast<size_t>(i) * image.width * 4;
        uint8_t* dst = buffer + (y + i) * stride + static_cast<size_t>(x) * 3;
        for (uint32_t j = 0; j < image.width; ++j, src += 4, dst += 3) {
            dst[0] = src[0];
            dst[1] = src[1];
            dst[2] = src[2];
        }
    }
}

// ---- the benchmarks ----

constexpr int kViewWidth = 240;
constexpr int kViewHeight = 268;

std::vector<uint8_t> EncodedBlock(bool jpeg) {
    lumivo::CImageEncoder encoder;
    std::vector<uint8_t> out(kBlock * kBlock * 3);
    const int capacity = static_cast<int>(out.size());
    const int length = jpeg ? encoder.EncodeJpeg(Block(), out.data(), capacity, kJpegQuality)
                            : encoder.EncodePng(Block(), out.data(), capacity);
    out.resize(length > 0 ? static_cast<size_t>(length) : 0);
    return out;
}

void BM_CutAndEncodeOld(benchmark::State& state) {
    const bool jpeg = state.range(0) != 0;
    std::vector<uint8_t> packed(kBlock * kBlock * 3);
    std::vector<uint8_t> out(kBlock * kBlock * 3);
    for (auto _ : state) benchmark::DoNotOptimize(EncodeOld(jpeg, Block(), packed, out));
}

void BM_CutAndEncodeNew(benchmark::State& state) {
    const bool jpeg = state.range(0) != 0;
    lumivo::CImageEncoder encoder;
    std::vector<uint8_t> out(kBlock * kBlock * 3);
    const int capacity = static_cast<int>(out.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            jpeg ? encoder.EncodeJpeg(Block(), out.data(), capacity, kJpegQuality)
                 : encoder.EncodePng(Block(), out.data(), capacity));
    }
}

void BM_DecodeAndDrawOld(benchmark::State& state) {
    const bool jpeg = state.range(0) != 0;
    const std::vector<uint8_t> stream = EncodedBlock(jpeg);
    std::vector<uint8_t> buffer(kViewWidth * kViewHeight * 3);
    const int size = static_cast<int>(stream.size());
    for (auto _ : state) {
        lumivo::DecodedImage image;
        const bool ok = jpeg ? lumivo::DecodeJpeg(stream.data(), size, image)
                             : lumivo::DecodePng(stream.data(), size, image);
        if (ok) CopyImageOld(image, buffer.data(), kViewWidth, 100, 100);
        benchmark::DoNotOptimize(buffer.data());
    }
}

void BM_DecodeAndDrawNew(benchmark::State& state) {
    const bool jpeg = state.range(0) != 0;
    const std::vector<uint8_t> stream = EncodedBlock(jpeg);
    std::vector<uint8_t> buffer(kViewWidth * kViewHeight * 3);
    const lumivo::PixelView view = lumivo::PackedView(buffer.data(), kViewWidth, kViewHeight);
    const int size = static_cast<int>(stream.size());
    lumivo::CImageDecoder decoder;
    for (auto _ : state) {
        const bool ok =
            jpeg ? decoder.DecodeJpeg(stream.data(), size) : decoder.DecodePng(stream.data(), size);
        if (ok) lumivo::CopyPixels(decoder.Picture(), view.Part(100, 100, kBlock, kBlock));
        benchmark::DoNotOptimize(buffer.data());
    }
}

// The floor: the block's bytes copied once.
void BM_MemcpyBlock(benchmark::State& state) {
    std::vector<uint8_t> packed(kBlock * kBlock * 3);
    for (auto _ : state) {
        CutPacked(Block(), packed);
        benchmark::DoNotOptimize(packed.data());
    }
}

// Argument: 0 PNG, 1 JPEG.
BENCHMARK(BM_CutAndEncodeOld)->Arg(0)->Arg(1);
BENCHMARK(BM_CutAndEncodeNew)->Arg(0)->Arg(1);
BENCHMARK(BM_DecodeAndDrawOld)->Arg(0)->Arg(1);
BENCHMARK(BM_DecodeAndDrawNew)->Arg(0)->Arg(1);
BENCHMARK(BM_MemcpyBlock);

}  // namespace
