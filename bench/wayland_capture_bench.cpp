// The Wayland capture layer on a private headless sway (1920 x 1080, shared-memory buffers),
// against memcpy of the same bytes in the same run: the changes taken and the changed region
// converted out of the latest screen copy into packed bottom-up BGR, for the default 240 x 268
// view and for the whole screen. The compositor writes each copy into the shared memory in its
// own process; on the server's side a capture is the report and the conversion measured here.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/wayland/screencopy_screen.h"
#include "platform/wayland/wayland_connection.h"
#include "tests/support/headless_sway.h"

namespace {

using namespace lumivo;

constexpr int kScreenW = 1920;
constexpr int kScreenH = 1080;
constexpr int kViewW = 240;  // the client's default portrait view
constexpr int kViewH = 268;

// One sway for the whole program, started on first use.
struct WaylandDesktop {
    WaylandDesktop() {
        if (!sway.Started()) return;
        sway.EnterAsClient();
        connection = std::make_unique<CWaylandConnection>();
        screen = std::make_unique<CScreencopyScreen>(*connection);
    }
    testing_support::HeadlessSway sway{kScreenW, kScreenH};
    std::unique_ptr<CWaylandConnection> connection;
    std::unique_ptr<CScreencopyScreen> screen;
};
WaylandDesktop& Desktop() {
    static WaylandDesktop desktop;
    return desktop;
}

void BM_Memcpy(benchmark::State& state) {
    const size_t bytes = size_t(state.range(0)) * state.range(1) * 4;
    std::vector<uint8_t> src(bytes);
    for (size_t k = 0; k < src.size(); ++k) src[k] = uint8_t(k * 7 / 5);
    std::vector<uint8_t> dst(bytes);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), bytes);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
}
BENCHMARK(BM_Memcpy)->Args({kViewW, kViewH})->Args({kScreenW, kScreenH});

void BM_WaylandCaptureChangedRegion(benchmark::State& state) {
    WaylandDesktop& desktop = Desktop();
    if (!desktop.screen || !desktop.screen->Problem().empty()) {
        state.SkipWithError("no headless sway");
        return;
    }
    const int w = int(state.range(0)), h = int(state.range(1));
    std::vector<uint8_t> dst(size_t(w) * h * 3);
    ScreenChanges changes;
    for (auto _ : state) {
        desktop.screen->TakeChanges(changes);
        if (!desktop.screen->CopyRect(0, 0, w, h, dst.data())) {
            state.SkipWithError("capture failed");
            return;
        }
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * w * h * 4);
}
BENCHMARK(BM_WaylandCaptureChangedRegion)->Args({kViewW, kViewH})->Args({kScreenW, kScreenH});

}  // namespace
