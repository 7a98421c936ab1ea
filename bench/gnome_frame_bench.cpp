// The GNOME screen's capture path: a stream buffer in shared memory (a mapped memfd, as
// PipeWire hands it over) taken as the frame's picture with its damage, and the changed
// rectangle converted into the server's packed bottom-up picture, against a memcpy of the
// rectangle's bytes out of the same buffer. Whole: a buffer that lists no damage (Mutter 43
// lists none), so all of it is converted.
#include <benchmark/benchmark.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/gnome/stream_frame.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr size_t kStride = kWidth * 4;

// A 1920 x 1080 BGRx buffer in a mapped memfd, filled with varied bytes.
class CSharedBuffer {
  public:
    CSharedBuffer() {
        m_nFd = memfd_create("bench-frame", 0);
        if (m_nFd < 0 || ftruncate(m_nFd, kSize) != 0) return;
        void* map = mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_SHARED, m_nFd, 0);
        if (map == MAP_FAILED) return;
        m_pBytes = static_cast<uint8_t*>(map);
        for (size_t i = 0; i < kSize; ++i) m_pBytes[i] = static_cast<uint8_t>(i * 7 + i / 997);
    }
    ~CSharedBuffer() {
        if (m_pBytes != nullptr) munmap(m_pBytes, kSize);
        if (m_nFd >= 0) close(m_nFd);
    }
    [[nodiscard]] const uint8_t* Bytes() const { return m_pBytes; }

  private:
    static constexpr size_t kSize = kStride * kHeight;
    int m_nFd = -1;
    uint8_t* m_pBytes = nullptr;
};

lumivo::ScreenRect Region(const benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    return {(kWidth - width) / 2, (kHeight - height) / 2, width, height};
}

// Each iteration times both in turn on the same buffer, so that the ratio (counter "ratio":
// capture and conversion over memcpy) is measured under the same conditions; the time reported
// is that of capture and conversion.
void BM_CaptureAgainstMemcpy(benchmark::State& state) {
    CSharedBuffer buffer;
    if (buffer.Bytes() == nullptr) {
        state.SkipWithError("no shared memory");
        return;
    }
    const lumivo::ScreenRect region = Region(state);
    const bool whole = state.range(2) != 0;
    lumivo::CStreamFrame frame;
    frame.SetFormat(kWidth, kHeight, lumivo::StreamPixelOrder::kBgrx);
    frame.TakeBuffer(buffer.Bytes(), kStride, kHeight, nullptr, 0);
    const size_t rowBytes = static_cast<size_t>(region.width) * 4;
    std::vector<uint8_t> converted(static_cast<size_t>(region.width) * region.height * 3);
    std::vector<uint8_t> copied(rowBytes * region.height);
    using Clock = std::chrono::steady_clock;
    Clock::duration ours{};
    Clock::duration reference{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        frame.TakeBuffer(buffer.Bytes(), kStride, kHeight, whole ? nullptr : &region, 1);
        frame.CopyRectTo(region.x, region.y,
                         lumivo::PackedView(converted.data(), region.width, region.height));
        benchmark::DoNotOptimize(converted.data());
        benchmark::ClobberMemory();
        const auto t1 = Clock::now();
        for (int y = 0; y < region.height; ++y) {
            std::memcpy(copied.data() + y * rowBytes,
                        buffer.Bytes() + (region.y + y) * kStride + region.x * 4, rowBytes);
        }
        benchmark::DoNotOptimize(copied.data());
        benchmark::ClobberMemory();
        const auto t2 = Clock::now();
        ours += t1 - t0;
        reference += t2 - t1;
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    state.counters["ratio"] = static_cast<double>(ours.count()) /
                              static_cast<double>(std::max<Clock::rep>(reference.count(), 1));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * rowBytes * region.height);
}

// A typing-sized change, a window-sized one, and the whole screen without damage.
BENCHMARK(BM_CaptureAgainstMemcpy)
    ->Args({64, 64, 0})
    ->Args({640, 480, 0})
    ->Args({1920, 1080, 1})
    ->UseManualTime();

}  // namespace
