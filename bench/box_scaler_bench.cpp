// The box-filter scaler against the sampling rule written out as a per-pixel floating-point walk,
// on the two preview geometries that matter most. Output equality is checked before timing.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "server/box_scaler.h"
#include "tests/support/reference_scaler.h"

namespace {

// The reference with the callers' 3 bytes per pixel.
void ReferenceScale(const uint8_t* src, int sw, int sh, uint8_t* dst, int dw, int dh) {
    lumivo::testing_support::ReferenceScale(src, sw, sh, 3, dst, dw, dh, 3);
}

struct Case {
    int sw, sh, dw, dh;
    std::vector<uint8_t> src, dst;
};

Case MakeCase(int sw, int sh, int dw, int dh) {
    Case c{sw,
           sh,
           dw,
           dh,
           std::vector<uint8_t>(static_cast<size_t>(sw) * sh * 3),
           std::vector<uint8_t>(static_cast<size_t>(dw) * dh * 3)};
    std::mt19937 rng(42);
    for (auto& b : c.src) b = static_cast<uint8_t>(rng());
    std::vector<uint8_t> expected(c.dst.size());
    ReferenceScale(c.src.data(), sw, sh, expected.data(), dw, dh);
    lumivo::CBoxScaler scaler;
    if (!scaler.Scale(c.src.data(), sw, sh, c.dst.data(), dw, dh) || c.dst != expected) {
        std::fprintf(stderr, "scaler output differs from the reference for %dx%d -> %dx%d\n", sw,
                     sh, dw, dh);
        std::exit(1);
    }
    return c;
}

void BM_Reference(benchmark::State& state, int sw, int sh, int dw, int dh) {
    Case c = MakeCase(sw, sh, dw, dh);
    for (auto _ : state) {
        ReferenceScale(c.src.data(), sw, sh, c.dst.data(), dw, dh);
        benchmark::DoNotOptimize(c.dst.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * dw * dh);
}

void RunScaler(benchmark::State& state, lumivo::CBoxScaler::Kernel kernel, int sw, int sh, int dw,
               int dh) {
    Case c = MakeCase(sw, sh, dw, dh);
    lumivo::CBoxScaler scaler(kernel);
    for (auto _ : state) {
        benchmark::DoNotOptimize(scaler.Scale(c.src.data(), sw, sh, c.dst.data(), dw, dh));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * dw * dh);
}

void BM_BoxScaler(benchmark::State& state, int sw, int sh, int dw, int dh) {
    RunScaler(state, lumivo::CBoxScaler::Kernel::Widest, sw, sh, dw, dh);
}

// The SSE2 row kernel every x86-64 processor runs.
void BM_BoxScalerBaseline(benchmark::State& state, int sw, int sh, int dw, int dh) {
    RunScaler(state, lumivo::CBoxScaler::Kernel::Baseline, sw, sh, dw, dh);
}

// A fresh scaler per call: the cost of building the tables included.
void BM_ScaleImageOneOff(benchmark::State& state, int sw, int sh, int dw, int dh) {
    Case c = MakeCase(sw, sh, dw, dh);
    for (auto _ : state) {
        benchmark::DoNotOptimize(lumivo::ScaleImage(c.src.data(), sw, sh, c.dst.data(), dw, dh));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * dw * dh);
}

BENCHMARK_CAPTURE(BM_Reference, 1024x768_to_320x240, 1024, 768, 320, 240)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_BoxScaler, 1024x768_to_320x240, 1024, 768, 320, 240)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_BoxScalerBaseline, 1024x768_to_320x240, 1024, 768, 320, 240)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ScaleImageOneOff, 1024x768_to_320x240, 1024, 768, 320, 240)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Reference, 1920x1080_to_240x268, 1920, 1080, 240, 268)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_BoxScaler, 1920x1080_to_240x268, 1920, 1080, 240, 268)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_BoxScalerBaseline, 1920x1080_to_240x268, 1920, 1080, 240, 268)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ScaleImageOneOff, 1920x1080_to_240x268, 1920, 1080, 240, 268)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Reference, 400x235_to_320x240, 400, 235, 320, 240)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_BoxScaler, 400x235_to_320x240, 400, 235, 320, 240)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_BoxScalerBaseline, 400x235_to_320x240, 400, 235, 320, 240)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
