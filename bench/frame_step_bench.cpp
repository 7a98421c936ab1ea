// One whole frame (capture, comparison, send pass) for the default 240 x 268 view on a static
// screen, with a client logged in and every block already sent, against a memcpy of the view's
// bytes. The screen source copies rows with memcpy, as a real capture layer hands them over.
//
// Then frames that follow change reports, against the whole frame of the same view in the same
// run: a static screen that reports "nothing changed", the send pass alone, and one 32 x 32
// rectangle redrawn and reported every frame (its block is held off after its first send, so no
// encoding is measured: the encoding of changed blocks is the same with and without reports).
// These run on a clock that stands still, so the whole frame that runs once a second does not
// come round; BM_FrameStep_Reported..._Amortized lets it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "common/md5.h"
#include "common/wire_io.h"
#include "platform/fake/fake_socket.h"
#include "platform/fake/fake_timers.h"
#include "platform/fake/manual_clock.h"
#include "platform/fake/recording_injector.h"
#include "server/lumivo_server.h"
#include "server/pump_observer.h"

namespace {

using namespace lumivo;

// A top-down picture in memory whose rectangles are copied row by row.
class RowCopyScreen : public IScreenSource {
  public:
    RowCopyScreen(int width, int height)
        : m_nWidth(width), m_nHeight(height), m_vPixels(size_t(width) * height * 3) {
        for (size_t k = 0; k < m_vPixels.size(); ++k) m_vPixels[k] = uint8_t(k * 7 / 5);
    }
    bool GetScreenSize(int& width, int& height) override {
        width = m_nWidth;
        height = m_nHeight;
        return true;
    }
    // With reports on: what Touch changed since the last call; otherwise "unknown".
    void TakeChanges(ScreenChanges& changes) override {
        changes.known = reports;
        changes.rects.clear();
        if (reports) changes.rects.swap(m_vPending);
        m_vPending.clear();
    }
    // Inverts the pixels of a rectangle inside the screen and reports it.
    void Touch(const ScreenRect& r) {
        for (int y = r.y; y < r.y + r.height; ++y) {
            uint8_t* row = &m_vPixels[(size_t(y) * m_nWidth + r.x) * 3];
            for (size_t k = 0; k < size_t(r.width) * 3; ++k) row[k] = uint8_t(~row[k]);
        }
        m_vPending.push_back(r);
    }
    bool reports = false;

    bool CopyRect(int x, int y, int width, int height, uint8_t* dst) override {
        // The benchmark's regions lie inside the screen.
        for (int k = 0; k < height; ++k) {
            const int sy = y + height - 1 - k;
            std::memcpy(dst + size_t(k) * width * 3, &m_vPixels[(size_t(sy) * m_nWidth + x) * 3],
                        size_t(width) * 3);
        }
        return true;
    }

  private:
    int m_nWidth, m_nHeight;
    std::vector<uint8_t> m_vPixels;
    std::vector<ScreenRect> m_vPending;
};

class NoStatus : public IStatusOutput {
  public:
    void SetStatusText(const std::string&) override {}
};

struct Server {
    explicit Server(const ClientSettings& settings, bool reports = false) {
        screen.reports = reports;
        config = MakeDefaultServerConfig();
        config.SetPassword("pw");
        config.maxBlocksPerFrame = 4096;
        (void)server.StartServing();
        server.FramePumpTimerProc();
        connection = network.Dial(static_cast<unsigned>(config.port));
        network.RunPending();
        Initialization init;
        init.digest = ComputePasswordDigest("pw");
        init.settings = settings;
        std::vector<uint8_t> frame(8 + kInitializationSize);
        PutI32(frame.data(), PTYPE_INITIALIZATION);
        PutI32(frame.data() + 4, kInitializationSize);
        BuildInitialization(init, frame.data() + 8);
        connection->Deliver(frame);
        network.RunPending();
        // Stream the whole view once, so that frames of a static screen have nothing to send.
        for (int n = 0; n < 4; ++n) {
            clock.Advance(1000);
            imaging.Pump()->FrameStep();
        }
        connection->ClearSent();
    }

    ManualClock clock{1000};
    FakeNetwork network{clock};
    FakeTimers timers{clock};
    RowCopyScreen screen{1920, 1080};
    RecordingInjector injector;
    CNoPumpReports pumpReports;
    NoStatus status;
    CLumivoServer server{ServerPlatform{network, clock, timers}, screen, injector, status,
                         pumpReports};
    ServerConfig& config = server.Config();
    CServerImaging& imaging = server.Imaging();
    CServerSession& session = server.Session();
    std::shared_ptr<FakeConnection> connection;
};

void RunFrames(benchmark::State& state, const ClientSettings& settings) {
    Server server(settings);
    if (!server.session.IsLoggedIn()) state.SkipWithError("login failed");
    for (auto _ : state) {
        server.clock.Advance(30);
        server.imaging.Pump()->FrameStep();
    }
    if (!server.connection->Sent().empty()) state.SkipWithError("a static screen sent blocks");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * settings.viewWidth *
                            settings.viewHeight * 3);
}

// A 1920 x 1080 screen zoomed out into the default view.
const ClientSettings kZoomedOut{0, 0, 240, 268, 1920, 1080, 1, 0};
// The default view unscaled in the middle of the screen.
const ClientSettings kUnscaledMiddle{840, 406, 240, 268, 240, 268, 1, 0};

enum class Work { Nothing, SendPassOnly, OneRect, Flood };

void RunReportedFrames(benchmark::State& state, const ClientSettings& settings, Work work,
                       uint32_t advance = 0, bool reports = true) {
    Server server(settings, reports);
    if (!server.session.IsLoggedIn()) state.SkipWithError("login failed");
    // Inside the view whatever the geometry: a 32 x 32 square in the middle of the region.
    const ScreenRect square{settings.regionX + settings.regionWidth / 2,
                            settings.regionY + settings.regionHeight / 2, 32, 32};
    for (auto _ : state) {
        server.clock.Advance(advance);
        switch (work) {
            case Work::SendPassOnly:
                server.imaging.Pump()->SendPass();
                break;
            case Work::Flood:
                // A screen repainted all over in small pieces, state.range(0) of them a frame;
                // the painting is not timed.
                state.PauseTiming();
                for (int64_t k = 0; k < state.range(0); ++k) {
                    server.screen.Touch(
                        {static_cast<int>(k * 37 % 1900), static_cast<int>(k * 53 % 1060), 16, 16});
                }
                state.ResumeTiming();
                server.imaging.Pump()->FrameStep();
                break;
            case Work::OneRect:
                server.screen.Touch(square);
                [[fallthrough]];
            case Work::Nothing:
                server.imaging.Pump()->FrameStep();
                break;
        }
    }
    const size_t sent = server.connection->Sent().size();
    const bool changing = work == Work::OneRect || work == Work::Flood;
    if (!changing && sent != 0) state.SkipWithError("a static screen sent blocks");
    if (work == Work::OneRect && sent == 0) state.SkipWithError("the change was not sent");
}

void BM_FrameStep_Whole_ZoomedOut1920x1080(benchmark::State& state) {
    RunFrames(state, kZoomedOut);
}
BENCHMARK(BM_FrameStep_Whole_ZoomedOut1920x1080);

void BM_FrameStep_ReportedNothing_ZoomedOut1920x1080(benchmark::State& state) {
    RunReportedFrames(state, kZoomedOut, Work::Nothing);
}
BENCHMARK(BM_FrameStep_ReportedNothing_ZoomedOut1920x1080);

void BM_SendPassAlone_ZoomedOut1920x1080(benchmark::State& state) {
    RunReportedFrames(state, kZoomedOut, Work::SendPassOnly);
}
BENCHMARK(BM_SendPassAlone_ZoomedOut1920x1080);

void BM_FrameStep_ReportedOneRect32_ZoomedOut1920x1080(benchmark::State& state) {
    RunReportedFrames(state, kZoomedOut, Work::OneRect);
}
BENCHMARK(BM_FrameStep_ReportedOneRect32_ZoomedOut1920x1080);

// Flooded with reports: the frame costs at most about what a whole frame costs.
void BM_FrameStep_ReportedFlood_ZoomedOut1920x1080(benchmark::State& state) {
    RunReportedFrames(state, kZoomedOut, Work::Flood);
}
BENCHMARK(BM_FrameStep_ReportedFlood_ZoomedOut1920x1080)->Arg(100)->Arg(1000)->Arg(5000);

// The same screen repainting taken by whole frames (a source that does not report).
void BM_FrameStep_WholeFlood_ZoomedOut1920x1080(benchmark::State& state) {
    RunReportedFrames(state, kZoomedOut, Work::Flood, 0, false);
}
BENCHMARK(BM_FrameStep_WholeFlood_ZoomedOut1920x1080)->Arg(100)->Arg(1000)->Arg(5000);

// A static screen at 25 ms frames: every 40th frame is the whole frame of once a second.
void BM_FrameStep_ReportedNothing_Amortized_ZoomedOut1920x1080(benchmark::State& state) {
    RunReportedFrames(state, kZoomedOut, Work::Nothing, 25);
}
BENCHMARK(BM_FrameStep_ReportedNothing_Amortized_ZoomedOut1920x1080);

void BM_FrameStep_Whole_Unscaled240x268(benchmark::State& state) {
    RunFrames(state, kUnscaledMiddle);
}
BENCHMARK(BM_FrameStep_Whole_Unscaled240x268);

void BM_FrameStep_ReportedOneRect32_Unscaled240x268(benchmark::State& state) {
    RunReportedFrames(state, kUnscaledMiddle, Work::OneRect);
}
BENCHMARK(BM_FrameStep_ReportedOneRect32_Unscaled240x268);

void BM_FrameStep_StaticView240x268(benchmark::State& state) {
    RunFrames(state, ClientSettings{0, 0, 240, 268, 240, 268, 1, 0});
}
BENCHMARK(BM_FrameStep_StaticView240x268);

void BM_Reference_MemcpyView240x268(benchmark::State& state) {
    const size_t bytes = 240 * 268 * 3;
    std::vector<uint8_t> src(bytes, 1), dst(bytes);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_Reference_MemcpyView240x268);

// For information: the initial 400 x 235 region scaled to a 320 x 240 view.
void BM_FrameStep_StaticScaledView320x240(benchmark::State& state) {
    RunFrames(state, ClientSettings{0, 0, 320, 240, 400, 235, 1, 0});
}
BENCHMARK(BM_FrameStep_StaticScaledView320x240);

}  // namespace
