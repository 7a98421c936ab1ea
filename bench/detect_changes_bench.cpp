// Change detection on a 1920 x 1080 view, against the memory traffic it cannot avoid: with
// nothing changed, one memcmp of the view against the reference; with every pixel changed, a
// memcmp and a memcpy of the whole picture.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "platform/fake/memory_screen.h"
#include "server/capture.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr size_t kBytes = size_t{kWidth} * kHeight * 3;

// A desktop-like picture: flat areas, gradients and scattered detail.
std::vector<uint8_t> MakePicture(uint32_t seed) {
    std::vector<uint8_t> out(kBytes);
    std::mt19937 rng(seed);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            uint8_t* p = &out[(static_cast<size_t>(y) * kWidth + x) * 3];
            const bool detail = (x / 8 + y / 16) % 7 == 0;
            p[0] = static_cast<uint8_t>(detail ? rng() : x / 8 + seed);
            p[1] = static_cast<uint8_t>(detail ? rng() : y / 5 + seed);
            p[2] = static_cast<uint8_t>(200 + seed);
        }
    }
    return out;
}

struct Rig {
    Rig() : screen(kWidth, kHeight), grid(screen, config) {
        config = lumivo::MakeDefaultServerConfig();
        grid.SetViewSettings(lumivo::ClientSettings{0, 0, kWidth, kHeight, kWidth, kHeight, 1, 0});
        grid.CreateCaptureSurfaces();
        for (int32_t p = 0; p < grid.GetBlockCount(); ++p) grid.MarkSent(p, 0);
    }
    lumivo::ServerConfig config;
    lumivo::MemoryScreen screen;
    lumivo::CCaptureGrid grid;
};

void BM_DetectChanges_NothingChanged(benchmark::State& state) {
    Rig rig;
    const auto picture = MakePicture(1);
    rig.grid.DetectChanges(picture.data(), 0);
    int32_t frame = 1;
    for (auto _ : state) {
        rig.grid.DetectChanges(picture.data(), frame++);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_DetectChanges_NothingChanged);

void BM_Reference_Memcmp(benchmark::State& state) {
    const auto a = MakePicture(1);
    const auto b = a;
    for (auto _ : state) {
        int r = std::memcmp(a.data(), b.data(), kBytes);
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_Reference_Memcmp);

void BM_DetectChanges_EverythingChanged(benchmark::State& state) {
    Rig rig;
    const std::vector<uint8_t> pictures[2] = {MakePicture(1), MakePicture(2)};
    int32_t frame = 1;
    for (auto _ : state) {
        rig.grid.DetectChanges(pictures[frame & 1].data(), frame);
        ++frame;
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_DetectChanges_EverythingChanged);

void BM_Reference_MemcmpMemcpy(benchmark::State& state) {
    const std::vector<uint8_t> pictures[2] = {MakePicture(1), MakePicture(2)};
    std::vector<uint8_t> reference(kBytes, 0);
    int frame = 1;
    for (auto _ : state) {
        const uint8_t* src = pictures[frame++ & 1].data();
        int r = std::memcmp(src, reference.data(), kBytes);
        benchmark::DoNotOptimize(r);
        std::memcpy(reference.data(), src, kBytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_Reference_MemcmpMemcpy);

}  // namespace
