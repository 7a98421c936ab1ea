// One whole frame (capture, comparison, send pass) for the default 240 x 268 view on a static
// screen, with a client logged in and every block already sent, against a memcpy of the view's
// bytes. The screen source copies rows with memcpy, as a real capture layer hands them over.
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
#include "server/server_imaging.h"
#include "server/server_session.h"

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
};

class NoWindow : public IServerWindow {
  public:
    bool IsWindowVisible() override { return false; }
    void ShowWindow(bool) override {}
    bool IsHiddenInTray() override { return false; }
    void SetDataRateText(const std::string&) override {}
};

class NoStatus : public IStatusOutput {
  public:
    void SetStatusText(const std::string&) override {}
};

struct Server {
    explicit Server(const ClientSettings& settings) {
        config = MakeDefaultServerConfig();
        config.SetPassword("pw");
        config.maxBlocksPerFrame = 4096;
        imaging.AttachSession(session);
        session.StartServer();
        imaging.CreateCaptureSurfaces();
        imaging.ResetFramePump();
        imaging.FramePumpTimerProc();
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
    ServerConfig config;
    RowCopyScreen screen{1920, 1080};
    RecordingInjector injector;
    NoWindow window;
    NoStatus status;
    CServerImaging imaging{screen, injector, config, clock, window};
    CServerSession session{network, clock, timers, config, status, imaging};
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
