// Fuzz target: bytes from a client, through the frame reader and the server's dispatcher, with
// the real capture, frame pump, preview and input injection behind it.
//
// Input: byte 0 picks the set-up (bit 0: log in first with the right password; bits 1-6: the
// size of the pieces the stream arrives in, 1 to 64; bit 7: the stream stalls past the frame
// deadline before its last piece, which comes in before the timers run, and again after it); the
// rest is the client's byte stream, which ends with the peer's close (with the last piece unless
// it stalls). Between pieces the clock moves 30 ms and due timers run.
#include <cstddef>
#include <cstdint>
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

namespace {

using namespace lumivo;

class NullStatus : public IStatusOutput {
  public:
    void SetStatusText(const std::string&) override {}
};

std::vector<uint8_t> LoginFrame() {
    Initialization init;
    init.digest = ComputePasswordDigest("pw");
    init.settings = ClientSettings{0, 0, 64, 48, 64, 48, 1, 0};
    std::vector<uint8_t> frame(8 + kInitializationSize);
    PutI32(frame.data(), PTYPE_INITIALIZATION);
    PutI32(frame.data() + 4, kInitializationSize);
    BuildInitialization(init, frame.data() + 8);
    return frame;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    ManualClock clock(1000);
    FakeNetwork network(clock);
    FakeTimers timers(clock);
    MemoryScreen screen(200, 150);
    for (int y = 0; y < 150; ++y) {
        for (int x = 0; x < 200; ++x) {
            screen.SetPixel(x, y, static_cast<uint8_t>(x), static_cast<uint8_t>(y), 7);
        }
    }
    RecordingInjector injector;
    NullStatus status;
    CNoPumpReports pumpReports;
    CLumivoServer server(ServerPlatform{network, clock, timers}, screen, injector, status,
                         pumpReports);
    ServerConfig& config = server.Config();
    config = MakeDefaultServerConfig();
    config.blockSize = 16;
    config.maxBlocksPerFrame = 4;
    config.SetPassword("pw");
    (void)server.StartServing();
    server.FramePumpTimerProc();  // opens the listener

    auto conn = network.Dial(static_cast<unsigned>(config.port));
    if (!conn) return 0;
    conn->SetSendCapacity(1 << 20);
    if (data[0] & 1) conn->Deliver(LoginFrame());
    const size_t piece = 1 + ((data[0] >> 1) & 0x3F);
    const bool stall = (data[0] & 0x80) != 0;
    for (size_t pos = 1; pos < size; pos += piece) {
        const size_t n = pos + piece <= size ? piece : size - pos;
        const bool last = pos + n == size;
        if (stall && last) clock.Advance(CLumivoSocket::kPayloadDeadlineMs);
        // Without a stall, the last piece comes with the peer's close, as bytes and an end of
        // stream can arrive together.
        if (!stall && last) conn->PeerClose();
        conn->Deliver(std::vector<uint8_t>(data + pos, data + pos + n));
        network.RunPending();
        clock.Advance(30);
        timers.RunDue();
        server.FramePumpTimerProc();
        conn->ClearSent();
        if (conn->ClosedByProgram()) break;
    }
    if (stall && !conn->ClosedByProgram()) {
        clock.Advance(CLumivoSocket::kPayloadDeadlineMs);
        timers.RunDue();
        server.FramePumpTimerProc();
    }
    conn->PeerClose();
    network.RunPending();
    return 0;
}
