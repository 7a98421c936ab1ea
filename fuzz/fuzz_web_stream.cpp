// Fuzz target: bytes from a browser's connection, through the HTTP and WebSocket reader, the
// frame reader and the server's dispatcher, with the real capture, frame pump and preview
// behind it.
//
// Input: byte 0 picks the set-up (bit 0: the stream starts with a good upgrade request; bit 7:
// and with a login in a WebSocket message after it; bits 1-6: the size of the pieces the
// stream arrives in, 1 to 64); the rest is the connection's byte stream, which ends with the
// peer's close. Between pieces the clock moves 30 ms and due timers run; the transport takes
// at most 4 KiB between pieces, so that answers and messages wait for it.
#include <cstddef>
#include <cstdint>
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

namespace {

using namespace lumivo;

class NullStatus : public IStatusOutput {
  public:
    void SetStatusText(const std::string&) override {}
};

const std::string kUpgrade =
    "GET /socket HTTP/1.1\r\nHost: h\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";

// A login frame inside one masked binary message.
std::vector<uint8_t> LoginMessage() {
    Initialization init;
    init.digest = ComputePasswordDigest("pw");
    init.settings = ClientSettings{0, 0, 64, 48, 64, 48, 1, 0};
    std::vector<uint8_t> frame(8 + kInitializationSize);
    PutI32(frame.data(), PTYPE_INITIALIZATION);
    PutI32(frame.data() + 4, kInitializationSize);
    BuildInitialization(init, frame.data() + 8);
    const uint8_t mask[4] = {1, 2, 3, 4};
    std::vector<uint8_t> message;
    message.reserve(6 + frame.size());
    message.push_back(0x82);  // a final binary frame
    message.push_back(static_cast<uint8_t>(0x80 | frame.size()));
    for (uint8_t m : mask) message.push_back(m);
    for (size_t i = 0; i < frame.size(); ++i) message.push_back(frame[i] ^ mask[i % 4]);
    return message;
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
    config.SetPassword("pw");
    (void)server.StartServing();
    server.FramePumpTimerProc();  // opens the listener

    auto conn = network.Dial(static_cast<unsigned>(config.port));
    if (!conn) return 0;
    conn->SetSendCapacity(4096);
    if ((data[0] & 0x81) != 0) conn->Deliver({kUpgrade.begin(), kUpgrade.end()});
    if ((data[0] & 0x80) != 0) conn->Deliver(LoginMessage());
    const size_t piece = 1 + ((data[0] >> 1) & 0x3F);
    for (size_t pos = 1; pos < size; pos += piece) {
        const size_t n = pos + piece <= size ? piece : size - pos;
        conn->Deliver(std::vector<uint8_t>(data + pos, data + pos + n));
        network.RunPending();
        clock.Advance(30);
        timers.RunDue();
        server.FramePumpTimerProc();
        conn->ClearSent();
        conn->OpenSendWindow(4096);
        if (conn->ClosedByProgram()) break;
    }
    conn->PeerClose();
    network.RunPending();
    return 0;
}
