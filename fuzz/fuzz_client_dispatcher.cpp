// Fuzz target: bytes from a server, through the client's frame reader and dispatcher, into
// block drawing and previews with both decoders, then the view's timers and a few inputs.
//
// Input: byte 0 picks the set-up (bit 0: JPEG server; bit 1: landscape view; bit 2: log in
// first with a reply for a 1024 x 768 screen of 32-pixel blocks; bits 3-7: the size of the
// pieces the stream arrives in, 1 to 32 times 16 bytes); the rest is the server's byte stream.
// At its end the stream stalls past the frame deadline, so that a frame left under way times out.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "client/key_input.h"
#include "client/lumivo_client.h"
#include "client/memory_back_buffer.h"
#include "client/stylus_input.h"
#include "common/wire_io.h"
#include "platform/fake/fake_socket.h"
#include "platform/fake/fake_timers.h"
#include "platform/fake/manual_clock.h"
#include "tests/support/unique_temp_dir.h"

namespace {

using namespace lumivo;

class NullMessages : public IMessageOutput {
  public:
    void ShowMessage(const std::string&) override {}
};

class NullWindow : public IRemoteViewWindow {
  public:
    void EndView() override {}
};

class FixedScreen : public IScreenMetrics {
  public:
    explicit FixedScreen(bool landscape) : m_bLandscape(landscape) {}
    void GetScreenSize(int32_t& width, int32_t& height) override {
        width = m_bLandscape ? 320 : 240;
        height = m_bLandscape ? 240 : 320;
    }

  private:
    bool m_bLandscape;
};

// One configuration directory for the whole run, so that saves stay off the home directory.
const std::string& ConfigDirectory() {
    static const std::string dir = testing_support::MakeUniqueTempDir("lumivo-fuzz-client-");
    return dir;
}

std::vector<uint8_t> ReplyFrame(int32_t imageFormat) {
    std::vector<uint8_t> frame(8 + kServerReplySize);
    PutI32(frame.data(), PTYPE_SERVERREPLY);
    PutI32(frame.data() + 4, kServerReplySize);
    BuildServerReply({32, 1024, 768, imageFormat}, frame.data() + 8);
    return frame;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t setup = data[0];
    const bool jpeg = (setup & 1) != 0;
    const size_t piece = 16u * ((setup >> 3) + 1u);
    ManualClock clock(1000);
    FakeNetwork network(clock);
    FakeTimers timers;
    NullMessages messages;
    CMemoryBackBuffer buffer;
    FixedScreen screen((setup & 2) != 0);
    NullWindow window;
    CLumivoClient client(ClientPlatform{network, clock, timers, messages, buffer, screen},
                         ConfigDirectory());
    client.Session().SetNetworkReady();
    client.Config() = MakeDefaultClientConfig();
    client.Config().SetPassword("pw");
    client.ResetViewForOrientation();
    client.Session().ConnectToServer(21920, "127.0.0.1");
    client.Session().RegisterOpenView(&client.View());
    client.View().OnInitDialog(window);
    auto server = network.CompleteConnect(*network.Sockets().at(0));
    if ((setup & 4) != 0) {
        server->Deliver(ReplyFrame(jpeg ? 1 : 0));
        network.RunPending();
    }

    // The stream arrives in pieces, with the view's timers and some input in between.
    for (size_t pos = 1; pos < size; pos += piece) {
        const size_t end = pos + piece < size ? pos + piece : size;
        if (client.Session().Connection().IsOpen()) {
            server->Deliver(std::vector<uint8_t>(data + pos, data + end));
        }
        network.RunPending();
        PreTranslateMessage(client.State().input,
                            KeyMessage{true, data[pos], clock.GetTickCount(), false, false});
        PreTranslateMessage(client.State().input,
                            KeyMessage{true, kVkDpad, clock.GetTickCount(), true, false});
        clock.Advance(40);
        timers.Fire(CRemoteView::kFrameTimerId);
        StylusDown(client, kMkLButton, data[pos] % 250, data[end - 1] % 280);
        StylusUp(client, 0, data[pos] % 250, data[end - 1] % 280);
    }
    clock.Advance(CLumivoSocket::kPayloadDeadlineMs);
    timers.Fire(CClientSession::kConnectionTimerId);
    network.RunPending();
    clock.Advance(1500);
    timers.Fire(CRemoteView::kVerifyTimerId);
    timers.Fire(CRemoteView::kFrameTimerId);
    client.View().OnViewEnded();
    client.ShutDown();
    return 0;
}
