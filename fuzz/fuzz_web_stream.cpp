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

#include "fuzz/fuzz_server_rig.h"

namespace {

using namespace lumivo;

const std::string kUpgrade =
    "GET /socket HTTP/1.1\r\nHost: h\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";

// A login frame inside one masked binary message.
std::vector<uint8_t> LoginMessage() {
    const std::vector<uint8_t> frame = fuzzing::LoginFrame();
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
    fuzzing::CFuzzServer rig;
    ManualClock& clock = rig.clock;
    FakeNetwork& network = rig.network;
    FakeTimers& timers = rig.timers;
    CLumivoServer& server = rig.server;
    auto conn = rig.Dial();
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
