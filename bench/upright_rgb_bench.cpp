// The client's repaint copy: the back buffer turned upright and into red-green-blue order (for
// the snapshot) or into 32-bit words (for the window), against a memcpy of the same bytes, at
// both view sizes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "client/upright_rgb.h"

namespace {

std::vector<uint8_t> Picture(int width, int height) {
    std::vector<uint8_t> out(static_cast<size_t>(width) * height * 3);
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(i * 7 + i / 997);
    return out;
}

void BM_CopyUprightRgb(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const auto source = Picture(width, height);
    std::vector<uint8_t> target(source.size());
    for (auto _ : state) {
        lumivo::CopyUprightRgb(source.data(), width, height, target.data(),
                               static_cast<size_t>(width) * 3);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
}

// The same into the 32-bit pixels the client window shows.
void BM_CopyUprightXrgb(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const auto source = Picture(width, height);
    std::vector<uint8_t> target(static_cast<size_t>(width) * height * 4);
    for (auto _ : state) {
        lumivo::CopyUprightXrgb(source.data(), width, height, target.data(),
                                static_cast<size_t>(width) * 4);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
}

void BM_Memcpy(benchmark::State& state) {
    const auto source = Picture(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    std::vector<uint8_t> target(source.size());
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), source.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
}

// Portrait and landscape view sizes.
BENCHMARK(BM_CopyUprightRgb)->Args({240, 268})->Args({320, 188});
BENCHMARK(BM_CopyUprightXrgb)->Args({240, 268})->Args({320, 188});
BENCHMARK(BM_Memcpy)->Args({240, 268})->Args({320, 188});

}  // namespace
