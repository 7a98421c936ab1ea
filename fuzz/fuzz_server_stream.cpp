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

#include "fuzz/fuzz_server_rig.h"

using namespace lumivo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    fuzzing::CFuzzServer rig(4);
    ManualClock& clock = rig.clock;
    FakeNetwork& network = rig.network;
    FakeTimers& timers = rig.timers;
    CLumivoServer& server = rig.server;
    auto conn = rig.Dial();
    if (!conn) return 0;
    conn->SetSendCapacity(1 << 20);
    if (data[0] & 1) conn->Deliver(fuzzing::LoginFrame());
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
