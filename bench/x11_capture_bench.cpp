// The X11 capture layer, each hot path against memcpy of the same bytes in the same run:
// - conversion of a 1920 x 1080 picture of 32-bit pixels into packed bottom-up BGR (the word
//   loop) against memcpy of the 32-bit picture;
// - region capture plus conversion for the default 240 x 268 view, and full-screen capture plus
//   conversion at 1920 x 1080, on a private Xvfb through MIT-SHM (and through XGetImage for
//   comparison), against memcpy of the bytes the X server hands over, and through MIT-SHM with
//   the watch on whether the display answers running, against the same capture without it;
// - change rectangles of varying sizes (all near 64 x 64) copied through MIT-SHM in place into a
//   screen-wide picture, against the same rectangle size every time.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#include "platform/x11/pixel_convert.h"
#include "platform/x11/x11_answer_watch.h"
#include "platform/x11/x11_display.h"
#include "platform/x11/x11_screen.h"
#include "tests/support/xvfb_server.h"

namespace {

using namespace lumivo;

constexpr int kScreenW = 1920;
constexpr int kScreenH = 1080;
constexpr int kViewW = 240;  // the client's default portrait view
constexpr int kViewH = 268;

// One Xvfb for the whole program, started on first use.
struct XDesktop {
    testing_support::XvfbServer xvfb{"1920x1080x24"};
    CX11Display display;
    CX11Screen shm{display, true};
    CX11Screen plain{display, false};
};
XDesktop& Desktop() {
    static XDesktop desktop;
    return desktop;
}

std::vector<uint8_t> MakeSource(size_t bytes) {
    std::vector<uint8_t> v(bytes);
    for (size_t k = 0; k < v.size(); ++k) v[k] = uint8_t(k * 7 / 5);
    return v;
}

void BM_Memcpy(benchmark::State& state) {
    const size_t bytes = size_t(state.range(0)) * state.range(1) * 4;
    const std::vector<uint8_t> src = MakeSource(bytes);
    std::vector<uint8_t> dst(bytes);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), bytes);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
}
BENCHMARK(BM_Memcpy)->Args({kViewW, kViewH})->Args({kScreenW, kScreenH});

void Convert(benchmark::State& state, const PixelLayout& layout) {
    const int w = int(state.range(0)), h = int(state.range(1));
    const size_t stride = size_t(w) * (layout.bitsPerPixel / 8);
    const std::vector<uint8_t> src = MakeSource(stride * h);
    std::vector<uint8_t> dst(size_t(w) * h * 3);
    for (auto _ : state) {
        ConvertToBottomUpBgr(layout, src.data(), stride, w, h, dst.data(), size_t(w) * 3);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * stride * h);
}

void BM_ConvertBgrx32(benchmark::State& state) {
    Convert(state, {32, false, 0xff0000, 0x00ff00, 0x0000ff});
}
BENCHMARK(BM_ConvertBgrx32)->Args({kViewW, kViewH})->Args({kScreenW, kScreenH});

// The portable word loop alone, as a machine without SSSE3 converts.
void BM_ConvertBgrx32Words(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    const std::vector<uint8_t> src = MakeSource(size_t(w) * h * 4);
    std::vector<uint8_t> dst(size_t(w) * h * 3);
    for (auto _ : state) {
        for (int k = 0; k < h; ++k) {
            ConvertRowBgrxWords(&src[size_t(h - 1 - k) * w * 4], w, &dst[size_t(k) * w * 3]);
        }
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * w * h * 4);
}
BENCHMARK(BM_ConvertBgrx32Words)->Args({kViewW, kViewH})->Args({kScreenW, kScreenH});

void BM_ConvertBgrx32Msb(benchmark::State& state) {
    Convert(state, {32, true, 0xff0000, 0x00ff00, 0x0000ff});
}
BENCHMARK(BM_ConvertBgrx32Msb)->Args({kScreenW, kScreenH});

void BM_ConvertRgb565(benchmark::State& state) {
    Convert(state, {16, false, 0xf800, 0x07e0, 0x001f});
}
BENCHMARK(BM_ConvertRgb565)->Args({kScreenW, kScreenH});

void Capture(benchmark::State& state, bool shm) {
    XDesktop& desktop = Desktop();
    CX11Screen& screen = shm ? desktop.shm : desktop.plain;
    if (!desktop.xvfb.Started() || !screen.Problem().empty()) {
        state.SkipWithError("no Xvfb");
        return;
    }
    const int w = int(state.range(0)), h = int(state.range(1));
    // The region is the default view's at the saved origin 0, 0; the full screen from 0, 0.
    std::vector<uint8_t> dst(size_t(w) * h * 3);
    int sw = 0, sh = 0;
    (void)screen.GetScreenSize(sw, sh);
    for (auto _ : state) {
        if (!screen.CopyRect(0, 0, w, h, dst.data())) {
            state.SkipWithError("capture failed");
            return;
        }
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * w * h * 4);
}

void BM_CaptureShm(benchmark::State& state) {
    Capture(state, true);
}
BENCHMARK(BM_CaptureShm)->Args({kViewW, kViewH})->Args({kScreenW, kScreenH});

// The server's capture as it runs: the watch asks the display every second from its timer
// signal, on a connection of its own, beside the captures.
void BM_CaptureShmWatched(benchmark::State& state) {
    XDesktop& desktop = Desktop();
    CX11AnswerWatch watch(desktop.display.Name());
    if (!watch.IsWatching() || !watch.Watch(desktop.display.ConnectionFd())) {
        state.SkipWithError("no watch");
        return;
    }
    Capture(state, true);
}
BENCHMARK(BM_CaptureShmWatched)->Args({kViewW, kViewH})->Args({kScreenW, kScreenH});

void BM_CaptureGetImage(benchmark::State& state) {
    Capture(state, false);
}
BENCHMARK(BM_CaptureGetImage)->Args({kViewW, kViewH})->Args({kScreenW, kScreenH});

// Sizes of change rectangles, near 64 x 64 pixels each in area and rows, so that only the size
// changes from one to the next, not the work per pixel or per row.
constexpr int kRectSizes[][2] = {{64, 64}, {60, 68}, {68, 60}, {56, 73}, {73, 56},
                                 {62, 66}, {66, 62}, {58, 70}, {70, 58}};
constexpr int kRectKinds = static_cast<int>(std::size(kRectSizes));

// Copies rectangles at spread-out places into a screen-wide picture where they lie, as the
// server copies change reports; varying: through every size in turn, else 64 x 64 each time.
void CopyChangeRects(benchmark::State& state, bool varying) {
    XDesktop& desktop = Desktop();
    if (!desktop.xvfb.Started() || !desktop.shm.Problem().empty()) {
        state.SkipWithError("no Xvfb");
        return;
    }
    std::vector<uint8_t> picture(size_t(kScreenW) * kScreenH * 3);
    const PixelView whole = PackedView(picture.data(), kScreenW, kScreenH);
    int sw = 0, sh = 0;
    (void)desktop.shm.GetScreenSize(sw, sh);
    int next = 0;
    for (auto _ : state) {
        const int kind = varying ? next % kRectKinds : 0;
        const int w = kRectSizes[kind][0], h = kRectSizes[kind][1];
        const int x = (next * 97) % (kScreenW - w), y = (next * 53) % (kScreenH - h);
        ++next;
        if (!desktop.shm.CopyRectTo(x, y, whole.Part(x, kScreenH - y - h, w, h))) {
            state.SkipWithError("capture failed");
            return;
        }
        benchmark::DoNotOptimize(picture.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_CopyChangeRectsVaryingSizes(benchmark::State& state) {
    CopyChangeRects(state, true);
}
BENCHMARK(BM_CopyChangeRectsVaryingSizes);

void BM_CopyChangeRectsOneSize(benchmark::State& state) {
    CopyChangeRects(state, false);
}
BENCHMARK(BM_CopyChangeRectsOneSize);

}  // namespace
