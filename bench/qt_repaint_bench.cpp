// The client window's repaint: the back buffer turned upright into the shown picture, then that
// picture painted onto a surface of the window's 32-bit format, at magnification 1 and 2.
// Through a 24-bit red-green-blue picture, which the painter converts again while drawing,
// against the 32-bit picture the window takes as it is; the same run shows the ratio.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <cstdint>
#include <vector>

#include "client/upright_rgb.h"

namespace {

std::vector<uint8_t> BackBuffer(int width, int height) {
    std::vector<uint8_t> out(static_cast<size_t>(width) * height * 3);
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(i * 7 + i / 997);
    return out;
}

void Repaint(benchmark::State& state, QImage::Format format) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const int zoom = static_cast<int>(state.range(2));
    const auto buffer = BackBuffer(width, height);
    QImage shown(width, height, format);
    QImage window(width * zoom, height * zoom, QImage::Format_RGB32);
    for (auto _ : state) {
        if (format == QImage::Format_RGB32) {
            lumivo::CopyUprightXrgb(buffer.data(), width, height, shown.bits(),
                                    static_cast<size_t>(shown.bytesPerLine()));
        } else {
            lumivo::CopyUprightRgb(buffer.data(), width, height, shown.bits(),
                                   static_cast<size_t>(shown.bytesPerLine()));
        }
        QPainter painter(&window);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(QRect(0, 0, width * zoom, height * zoom), shown);
        painter.end();
        benchmark::DoNotOptimize(window.constBits());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_RepaintThroughRgb24(benchmark::State& state) {
    Repaint(state, QImage::Format_RGB888);
}
void BM_RepaintThroughXrgb32(benchmark::State& state) {
    Repaint(state, QImage::Format_RGB32);
}

// Portrait and landscape views, unmagnified and doubled.
BENCHMARK(BM_RepaintThroughRgb24)
    ->Args({240, 268, 1})
    ->Args({320, 188, 1})
    ->Args({240, 268, 2})
    ->Args({320, 188, 2});
BENCHMARK(BM_RepaintThroughXrgb32)
    ->Args({240, 268, 1})
    ->Args({320, 188, 1})
    ->Args({240, 268, 2})
    ->Args({320, 188, 2});

}  // namespace
