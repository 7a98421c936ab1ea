// The server that the stream fuzz targets feed: the real server on fakes (network, clock,
// timers, a 200 x 150 screen with a gradient, a recording injector), password "pw", blocks of 16,
// listening; and the login frame that the targets can start their streams with.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/md5.h"
#include "common/messages.h"
#include "common/wire_io.h"
#include "platform/fake/fake_socket.h"
#include "platform/fake/fake_timers.h"
#include "platform/fake/memory_screen.h"
#include "platform/fake/recording_injector.h"
#include "server/lumivo_server.h"
#include "server/pump_observer.h"

namespace lumivo::fuzzing {

class CNullStatus : public IStatusOutput {
  public:
    void SetStatusText(const std::string&) override {}
};

// A login frame with the right password for a 64 x 48 view.
inline std::vector<uint8_t> LoginFrame() {
    Initialization init;
    init.digest = ComputePasswordDigest("pw");
    init.settings = ClientSettings{0, 0, 64, 48, 64, 48, 1, 0};
    std::vector<uint8_t> frame(8 + kInitializationSize);
    PutI32(frame.data(), PTYPE_INITIALIZATION);
    PutI32(frame.data() + 4, kInitializationSize);
    BuildInitialization(init, frame.data() + 8);
    return frame;
}

struct CFuzzServer {
    static constexpr int kScreenWidth = 200;
    static constexpr int kScreenHeight = 150;

    // maxBlocksPerFrame: the block budget (0: the default settings' own).
    explicit CFuzzServer(int32_t maxBlocksPerFrame = 0) {
        for (int y = 0; y < kScreenHeight; ++y) {
            for (int x = 0; x < kScreenWidth; ++x) {
                screen.SetPixel(x, y, static_cast<uint8_t>(x), static_cast<uint8_t>(y), 7);
            }
        }
        ServerConfig& config = server.Config();
        config = MakeDefaultServerConfig();
        config.blockSize = 16;
        if (maxBlocksPerFrame > 0) config.maxBlocksPerFrame = maxBlocksPerFrame;
        config.SetPassword("pw");
        (void)server.StartServing();
        server.FramePumpTimerProc();  // opens the listener
    }
    // A connection to the server's port, null when the listener did not open.
    std::shared_ptr<FakeConnection> Dial() {
        return network.Dial(static_cast<unsigned>(server.Config().port));
    }

    ManualClock clock{1000};
    FakeNetwork network{clock};
    FakeTimers timers{clock};
    MemoryScreen screen{kScreenWidth, kScreenHeight};
    RecordingInjector injector;
    CNullStatus status;
    CNoPumpReports pumpReports;
    CLumivoServer server{ServerPlatform{network, clock, timers}, screen, injector, status,
                         pumpReports};
};

}  // namespace lumivo::fuzzing
