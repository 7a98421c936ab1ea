// A whole server over fakes, wired as every server is (CLumivoServer): a memory screen, a
// recording injector, a manual clock and a real session logged in through a scripted
// connection.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/md5.h"
#include "common/messages.h"
#include "common/wire_io.h"
#include "platform/fake/fake_socket.h"
#include "platform/fake/fake_timers.h"
#include "platform/fake/manual_clock.h"
#include "platform/fake/memory_screen.h"
#include "platform/fake/recording_injector.h"
#include "server/lumivo_server.h"
#include "server/pump_observer.h"
#include "server/server_imaging.h"
#include "server/server_session.h"
#include "tests/support/frame_bytes.h"

namespace lumivo::test {

// Notes every report of the pump.
class RecordingPumpObserver : public IPumpObserver {
  public:
    void OnDataRate(int64_t bytesSent) override { dataRates.push_back(bytesSent); }
    bool ShowsDataRate() override { return shown; }
    std::vector<int64_t> dataRates;
    bool shown = false;  // whether the reports are shown (the window is visible)
};

class NullStatus : public IStatusOutput {
  public:
    void SetStatusText(const std::string& text) override { last = text; }
    std::string last;
};

struct Frame {
    int32_t type = 0;
    std::vector<uint8_t> payload;
};

// The frames in a byte stream, split by their headers.
inline std::vector<Frame> SplitFrames(const std::vector<uint8_t>& bytes) {
    std::vector<Frame> out;
    size_t pos = 0;
    while (pos + kMessageHeaderSize <= bytes.size()) {
        const int32_t type = GetI32(&bytes[pos]);
        const auto length = static_cast<size_t>(GetI32(&bytes[pos + 4]));
        if (pos + kMessageHeaderSize + length > bytes.size()) break;
        const auto first = bytes.begin() + static_cast<std::ptrdiff_t>(pos + kMessageHeaderSize);
        out.push_back(
            {type, std::vector<uint8_t>(first, first + static_cast<std::ptrdiff_t>(length))});
        pos += kMessageHeaderSize + length;
    }
    EXPECT_EQ(pos, bytes.size()) << "a frame was cut";
    return out;
}

using testing_support::FrameBytes;

// A block update as sent: header fields and the image bytes.
struct SentBlock {
    BlockUpdateHeader header;
    std::vector<uint8_t> image;
};

class ImagingRig {
  public:
    explicit ImagingRig(int screenWidth = 640, int screenHeight = 480)
        : screen(screenWidth, screenHeight) {
        config = MakeDefaultServerConfig();
        config.SetPassword("pw");
        session.StartServer();
    }

    // Start-up as a server does it: setup, pump reset, and one tick to open the listener.
    void Start() {
        EXPECT_TRUE(server.StartServing());
        server.FramePumpTimerProc();
    }

    // Connects and logs in with the given settings; the reply is taken off the sent bytes.
    void Login(const ClientSettings& settings) {
        if (!connection) {
            connection = network.Dial(static_cast<unsigned>(config.port));
            ASSERT_NE(connection, nullptr);
            network.RunPending();
        }
        Initialization init;
        init.digest = ComputePasswordDigest("pw");
        init.settings = settings;
        uint8_t payload[kInitializationSize];
        BuildInitialization(init, payload);
        Deliver(PTYPE_INITIALIZATION, payload, sizeof payload);
        ASSERT_TRUE(session.IsLoggedIn());
        const auto frames = TakeFrames();
        ASSERT_FALSE(frames.empty());
        reply = *ParseServerReply(frames.back().payload.data(),
                                  static_cast<int32_t>(frames.back().payload.size()));
    }

    void Deliver(int32_t type, const uint8_t* payload, size_t length) {
        connection->Deliver(FrameBytes(type, payload, length));
        network.RunPending();
    }

    // The frames sent since the last call.
    std::vector<Frame> TakeFrames() {
        auto frames = SplitFrames(connection->Sent());
        connection->ClearSent();
        return frames;
    }

    // The block updates sent since the last call (other frames are dropped).
    std::vector<SentBlock> TakeBlocks() {
        std::vector<SentBlock> out;
        for (const Frame& f : TakeFrames()) {
            if (f.type != PTYPE_BLOCKUPDATE) continue;
            EXPECT_GE(f.payload.size(), 8u);
            SentBlock b;
            b.header =
                *ParseBlockUpdateHeader(f.payload.data(), static_cast<int32_t>(f.payload.size()));
            b.image.assign(f.payload.begin() + 8, f.payload.end());
            EXPECT_EQ(b.header.imageLength, b.image.size());
            out.push_back(std::move(b));
        }
        return out;
    }

    // Runs one frame: advances the clock past the frame interval and ticks.
    void RunFrame() {
        clock.Advance(static_cast<uint32_t>(config.frameInterval) + 1);
        imaging.FramePumpTimerProc();
    }

    ManualClock clock{1000};
    FakeNetwork network{clock};
    FakeTimers timers{clock};
    MemoryScreen screen;
    RecordingInjector injector;
    RecordingPumpObserver observer;
    NullStatus status;
    CLumivoServer server{ServerPlatform{network, clock, timers}, screen, injector, status,
                         observer};
    ServerConfig& config = server.Config();
    CServerImaging& imaging = server.Imaging();
    CServerSession& session = server.Session();
    std::shared_ptr<FakeConnection> connection;
    ServerReply reply;
};

}  // namespace lumivo::test
