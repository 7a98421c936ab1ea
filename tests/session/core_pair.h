// A whole server and a whole client, each wired as its programs wire it, joined over the fake
// network: what one sends the other receives, on one manual clock. The server serves a screen in
// memory; the client draws into a back buffer in memory, so a test can compare what the client
// shows with what the screen holds.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "client/lumivo_client.h"
#include "client/memory_back_buffer.h"
#include "platform/fake/fake_socket.h"
#include "platform/fake/fake_timers.h"
#include "platform/fake/manual_clock.h"
#include "platform/fake/memory_screen.h"
#include "platform/fake/recording_injector.h"
#include "server/lumivo_server.h"
#include "server/pump_observer.h"
#include "tests/support/unique_temp_dir.h"

namespace lumivo::test {

class QuietObserver final : public IPumpObserver {
  public:
    void OnDataRate(int64_t) override {}
    bool ShowsDataRate() override { return false; }
};

class StatusLog final : public IStatusOutput {
  public:
    void SetStatusText(const std::string& text) override { texts.push_back(text); }
    std::vector<std::string> texts;
};

class MessageLog final : public IMessageOutput {
  public:
    void ShowMessage(const std::string& text) override { texts.push_back(text); }
    std::vector<std::string> texts;
};

// A device held upright: the portrait view, 240 x 268.
class PortraitDevice final : public IScreenMetrics {
  public:
    void GetScreenSize(int32_t& width, int32_t& height) override {
        width = 240;
        height = 320;
    }
};

class ViewWindow final : public IRemoteViewWindow {
  public:
    void EndView() override { ++ends; }
    int ends = 0;
};

// A desktop-like picture that is never near black (every sample at least 64), so that a block
// the client never drew (its back buffer starts black) stands out: gradients, a grid of
// window-like rectangles with edges, and a little texture. seed varies it.
inline void PaintDesktop(MemoryScreen& screen, int width, int height, int seed) {
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const unsigned h = static_cast<unsigned>(x * 7919 + y * 104729 + seed * 31) % 97;
            const bool frame = (x + seed) % 80 < 2 || (y + seed) % 60 < 2;
            const auto b = static_cast<uint8_t>(frame ? 70 : 64 + (x * 150 / width) + h % 8);
            const auto g = static_cast<uint8_t>(frame ? 240 : 64 + (y * 150 / height) + h % 5);
            const auto r = static_cast<uint8_t>(64 + ((x + y + seed) % 190));
            screen.SetPixel(x, y, b, g, r);
        }
    }
}

class CorePair {
  public:
    static constexpr const char* kPassword = "pair pass";

    CorePair(int screenWidth, int screenHeight)
        : screen(screenWidth, screenHeight),
          m_sConfigDir(testing_support::MakeUniqueTempDir("lumivo-pair-")),
          client(ClientPlatform{clientNet, clock, clientTimers, messages, buffer, device},
                 m_sConfigDir) {
        ServerConfig& config = server.Config();
        config = MakeDefaultServerConfig();
        config.SetPassword(kPassword);
    }
    ~CorePair() {
        client.ShutDown();
        server.StopServing();
        std::error_code ignored;
        std::filesystem::remove_all(m_sConfigDir, ignored);
    }
    CorePair(const CorePair&) = delete;
    CorePair& operator=(const CorePair&) = delete;

    // Starts the server with its settings as they stand, connects the client as its Connect
    // button does, opens the remote view and carries the login and the reply across.
    void Connect() {
        ASSERT_TRUE(server.StartServing());
        server.FramePumpTimerProc();  // opens the listener
        ASSERT_TRUE(client.StartUp());
        client.Config().SetPassword(kPassword);
        client.Config().port = server.Config().port;
        client.ResetViewForOrientation();
        client.Session().ConnectToServer(client.Config().port, "127.0.0.1");
        ASSERT_TRUE(client.Session().Connection().IsOpen());
        client.Session().RegisterOpenView(&client.View());
        client.View().OnInitDialog(window);
        m_pServerEnd = serverNet.Dial(static_cast<unsigned>(server.Config().port));
        ASSERT_NE(m_pServerEnd, nullptr);
        serverNet.RunPending();
        m_pClientEnd = clientNet.CompleteConnect(*clientNet.Sockets().at(0));
        ASSERT_NE(m_pClientEnd, nullptr);
        Carry();
        ASSERT_TRUE(server.Session().IsLoggedIn());
        ASSERT_TRUE(client.Session().IsLoggedIn()) << Messages();
    }

    // Carries bytes both ways until neither side has anything more to say.
    void Carry() {
        // A round of the network notifies a socket at most a thousand times: frames of many
        // small blocks take several rounds.
        for (int round = 0; round < 1000; ++round) {
            std::vector<uint8_t> toClient = m_pServerEnd->Sent();
            std::vector<uint8_t> toServer = m_pClientEnd->Sent();
            m_pServerEnd->ClearSent();
            m_pClientEnd->ClearSent();
            const bool unread = m_pServerEnd->Readable() > 0 || m_pClientEnd->Readable() > 0;
            if (toClient.empty() && toServer.empty() && !unread) return;
            m_nBytesToClient += toClient.size();
            if (!toClient.empty()) m_pClientEnd->Deliver(toClient);
            if (!toServer.empty()) m_pServerEnd->Deliver(toServer);
            clientNet.RunPending();
            serverNet.RunPending();
        }
        ADD_FAILURE() << "the two sides never fell silent";
    }

    // One frame interval passes: the server's frame, the client's timers that are due (its
    // 33 ms repaint, its 1500 ms verify list) and everything they send carried across.
    void Frame() {
        clock.Advance(static_cast<uint32_t>(server.Config().frameInterval) + 1);
        server.FramePumpTimerProc();
        Carry();
        clientTimers.RunDue();
        Carry();
    }

    // Frames until the client has drawn every block of its view's grid, at most limit frames;
    // false when it never has.
    bool FramesUntilViewComplete(int limit) {
        for (int n = 0; n < limit; ++n) {
            Frame();
            if (ViewComplete()) return true;
        }
        return false;
    }

    // Whether the client holds a version for every block of its grid that meets its view.
    [[nodiscard]] bool ViewComplete() {
        const ClientState& state = client.State();
        const ViewState& v = state.view;
        const int32_t bs = state.server.blockSize;
        if (!v.hasTable || bs < 1) return false;
        for (int32_t p = 0; p < v.columns * v.rows; ++p) {
            const int64_t x = int64_t{p % v.columns} * bs - v.regionX;
            const int64_t y = int64_t{p / v.columns} * bs - v.regionY;
            const bool meets = x < v.viewWidth && y < v.viewHeight && x + bs > 0 && y + bs > 0;
            if (meets && v.blockVersions[static_cast<size_t>(p)] == 0) return false;
        }
        return true;
    }

    // The largest and the mean difference of a sample between what the client shows, block by
    // block of size side, and the screen's region under its view (unscaled); the worst block's.
    struct Difference {
        int worstSample = 0;
        double worstBlockMean = 0.0;
    };
    [[nodiscard]] Difference CompareWithScreen(int side) {
        Difference d;
        const ViewState& v = client.State().view;
        EXPECT_EQ(buffer.Width(), v.viewWidth);
        EXPECT_EQ(buffer.Height(), v.viewHeight);
        if (buffer.Width() != v.viewWidth || buffer.Height() != v.viewHeight) {
            d.worstSample = 255;
            return d;
        }
        for (int by = 0; by < v.viewHeight; by += side) {
            for (int bx = 0; bx < v.viewWidth; bx += side) {
                int64_t sum = 0;
                int64_t count = 0;
                for (int row = by; row < std::min(by + side, v.viewHeight); ++row) {
                    // Memory row 0 is the view's bottom line, the region's last screen row.
                    const int sy = v.regionY + v.viewHeight - 1 - row;
                    for (int x = bx; x < std::min(bx + side, v.viewWidth); ++x) {
                        const uint8_t* shown = buffer.PixelAt(x, row);
                        const uint8_t* real = screen.Pixel(v.regionX + x, sy);
                        for (int c = 0; c < 3; ++c) {
                            const int e = std::abs(int{shown[c]} - int{real[c]});
                            d.worstSample = std::max(d.worstSample, e);
                            sum += e;
                            ++count;
                        }
                    }
                }
                d.worstBlockMean = std::max(d.worstBlockMean,
                                            static_cast<double>(sum) / static_cast<double>(count));
            }
        }
        return d;
    }

    // The view as the server holds it: the screen's region under the client's view (unscaled),
    // packed bottom-up blue-green-red.
    [[nodiscard]] std::vector<uint8_t> ViewOfScreen() {
        const ViewState& v = client.State().view;
        std::vector<uint8_t> out(static_cast<size_t>(v.viewWidth) * v.viewHeight * 3);
        for (int row = 0; row < v.viewHeight; ++row) {
            const int sy = v.regionY + v.viewHeight - 1 - row;
            for (int x = 0; x < v.viewWidth; ++x) {
                std::copy_n(screen.Pixel(v.regionX + x, sy), 3,
                            &out[(static_cast<size_t>(row) * v.viewWidth + x) * 3]);
            }
        }
        return out;
    }

    [[nodiscard]] std::string Messages() const {
        std::string all;
        for (const auto& t : messages.texts) all += t + "\n";
        return all;
    }
    [[nodiscard]] size_t BytesToClient() const { return m_nBytesToClient; }

    ManualClock clock{1000};
    FakeNetwork serverNet{clock};
    FakeNetwork clientNet{clock};
    FakeTimers serverTimers{clock};
    FakeTimers clientTimers{clock};
    MemoryScreen screen;
    RecordingInjector injector;
    QuietObserver observer;
    StatusLog status;
    CLumivoServer server{ServerPlatform{serverNet, clock, serverTimers}, screen, injector, status,
                         observer};

    MessageLog messages;
    CMemoryBackBuffer buffer;
    PortraitDevice device;
    ViewWindow window;

  private:
    std::string m_sConfigDir;

  public:
    CLumivoClient client;

  private:
    std::shared_ptr<FakeConnection> m_pServerEnd;
    std::shared_ptr<FakeConnection> m_pClientEnd;
    size_t m_nBytesToClient = 0;
};

}  // namespace lumivo::test
