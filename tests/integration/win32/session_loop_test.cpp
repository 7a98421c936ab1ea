// The whole loop in one Windows program: the server's and the client's portable cores on the
// Win32 platform layer (Winsock sockets, window timers, the tick clock) over loopback TCP. The
// client logs in, shows the server's screen and taps into it; the tap arrives as injected input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "client/connect_dialog.h"
#include "client/headless_commands.h"
#include "client/lumivo_client.h"
#include "client/memory_back_buffer.h"
#include "common/md5.h"
#include "common/messages.h"
#include "common/wire_io.h"
#include "platform/fake/memory_screen.h"
#include "platform/fake/recording_injector.h"
#include "platform/input_event_text.h"
#include "platform/win32/win32_stream_socket.h"
#include "platform/win32/win32_tick_clock.h"
#include "platform/win32/win32_timers.h"
#include "platform/win32/winsock_session.h"
#include "server/lumivo_server.h"
#include "server/pump_observer.h"
#include "server/tick_schedule.h"
#include "server/web_files.h"
#include "tests/platform/win32/win32_test_support.h"
#include "tests/support/frame_bytes.h"
#include "tests/support/unique_temp_dir.h"
#include "tests/support/websocket_bytes.h"

namespace lumivo {
namespace {

constexpr int kScreenWidth = 640, kScreenHeight = 480;
constexpr uint8_t kBlue = 30, kGreen = 160, kRed = 220;  // the server's screen, all one colour

struct StatusLog final : IStatusOutput {
    void SetStatusText(const std::string& text) override { texts.push_back(text); }
    std::vector<std::string> texts;
};

struct MessageLog final : IMessageOutput {
    void ShowMessage(const std::string& text) override { texts.push_back(text); }
    std::vector<std::string> texts;
};

struct PortraitDevice final : IScreenMetrics {
    void GetScreenSize(int32_t& width, int32_t& height) override {
        width = 240;
        height = 320;
    }
};

struct ViewWindow final : IRemoteViewWindow {
    void EndView() override { ended = true; }
    bool ended = false;
};

// The server as the programs wire it, with a screen in memory and input recorded.
class Server {
  public:
    Server(Win32SocketHub& hub, unsigned port) : m_sockets(hub) {
        for (int y = 0; y < kScreenHeight; ++y) {
            for (int x = 0; x < kScreenWidth; ++x) screen.SetPixel(x, y, kBlue, kGreen, kRed);
        }
        ServerConfig& config = m_server.Config();
        config = MakeDefaultServerConfig();
        config.port = static_cast<int32_t>(port);
        config.SetPassword("loop pass");
        EXPECT_TRUE(m_server.StartServing());
        m_server.SetWakeCallback([this] { m_ticks.Rearm(); });
        m_ticks.Start();
        m_server.Session().EnsureListening(config.port);  // now, not on the first tick
    }
    ~Server() {
        m_server.SetWakeCallback({});
        m_ticks.Stop();
        m_server.StopServing();
    }

    MemoryScreen screen{kScreenWidth, kScreenHeight};
    RecordingInjector injector;
    StatusLog status;

  private:
    Win32TickClock m_clock;
    Win32SocketFactory m_sockets;
    Win32Timers m_timers;
    CNoPumpReports m_pumpReports;
    CLumivoServer m_server{ServerPlatform{m_sockets, m_clock, m_timers}, screen, injector, status,
                           m_pumpReports};
    CTickSchedule m_ticks{m_timers, m_clock, 1, [this] { return m_server.MsUntilDue(); },
                          [this] { m_server.FramePumpTimerProc(); }};
};

// A port nobody listens on now.
unsigned FreePort(Win32SocketHub& hub) {
    Win32StreamSocket probe(hub);
    EXPECT_TRUE(probe.Create(0));
    const unsigned port = probe.LocalPort();
    probe.Close();
    return port;
}

bool NearServerColour(const uint8_t* bgr) {
    return std::abs(bgr[0] - kBlue) <= 8 && std::abs(bgr[1] - kGreen) <= 8 &&
           std::abs(bgr[2] - kRed) <= 8;
}

TEST(SessionLoopWin32Test, ClientShowsTheServersScreenAndItsTapIsInjected) {
    WinsockSession winsock;
    ASSERT_TRUE(winsock.Started());
    Win32SocketHub hub;
    ASSERT_TRUE(hub.IsValid());
    const unsigned port = FreePort(hub);
    Server server(hub, port);

    const std::string configDir = testing_support::MakeUniqueTempDir("lumivo-loop-");
    ASSERT_FALSE(configDir.empty());
    Win32TickClock clock;
    Win32SocketFactory sockets(hub);
    Win32Timers timers;
    MessageLog messages;
    CMemoryBackBuffer buffer;
    PortraitDevice device;
    CLumivoClient client(ClientPlatform{sockets, clock, timers, messages, buffer, device},
                         configDir);
    ASSERT_TRUE(client.StartUp());

    struct Runner final : IRemoteViewRunner {
        void RunRemoteView() override { run(); }
        std::function<void()> run;
    } runner;
    bool sawScreen = false, sawTap = false;
    std::string viewSize;
    runner.run = [&] {
        ViewWindow window;
        client.View().OnInitDialog(window);
        // The first blocks paint the view in the server's colour, corner to corner.
        sawScreen = test::RunMessagesUntil(
            [&] {
                const int32_t w = buffer.Width(), h = buffer.Height();
                viewSize = std::to_string(w) + "x" + std::to_string(h);
                return w > 0 && h > 0 && buffer.PresentCount() > 0 &&
                       NearServerColour(buffer.PixelAt(0, 0)) &&
                       NearServerColour(buffer.PixelAt(w - 1, h - 1)) &&
                       NearServerColour(buffer.PixelAt(w / 2, h / 2));
            },
            20000);
        HeadlessCommand tap;
        tap.kind = HeadlessCommand::Kind::kTap;
        tap.x = 17;
        tap.y = 29;
        ApplyHeadlessCommand(client, tap, clock.GetTickCount());
        const std::string released = DescribeMouseButton(MouseButton::kLeft, false);
        sawTap = test::RunMessagesUntil(
            [&] {
                const auto& events = server.injector.events;
                return std::find(events.begin(), events.end(), released) != events.end();
            },
            10000);
        client.View().EndView();
        client.View().OnViewEnded();
    };
    PressConnect(client, ConnectFields{"127.0.0.1", std::to_string(port), "loop pass"}, runner);
    client.ShutDown();

    EXPECT_TRUE(sawScreen) << "view " << viewSize << ", " << buffer.PresentCount() << " presents";
    EXPECT_TRUE(sawTap);
    const std::vector<std::string> tapped = {
        DescribeCursorPos(17, 29), DescribeMouseButton(MouseButton::kLeft, true),
        DescribeCursorPos(17, 29), DescribeMouseButton(MouseButton::kLeft, false)};
    const auto& events = server.injector.events;
    EXPECT_TRUE(std::search(events.begin(), events.end(), tapped.begin(), tapped.end()) !=
                events.end())
        << ::testing::PrintToString(events);
    EXPECT_TRUE(std::find(server.status.texts.begin(), server.status.texts.end(),
                          "Connected to client.") != server.status.texts.end())
        << ::testing::PrintToString(server.status.texts);
    EXPECT_TRUE(messages.texts.empty()) << ::testing::PrintToString(messages.texts);
    std::error_code ignored;
    std::filesystem::remove_all(configDir, ignored);
}

// A browser's end of a connection, on a plain Winsock socket of the test's own: it sends what it
// is given and takes what arrives while the thread's message loop runs the server.
class BrowserEnd {
  public:
    explicit BrowserEnd(unsigned port) {
        m_socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<u_short>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected = ::connect(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        u_long nonBlocking = 1;
        ::ioctlsocket(m_socket, FIONBIO, &nonBlocking);
    }
    ~BrowserEnd() { ::closesocket(m_socket); }
    bool Send(const std::vector<uint8_t>& bytes) {
        return ::send(m_socket, reinterpret_cast<const char*>(bytes.data()),
                      static_cast<int>(bytes.size()), 0) == static_cast<int>(bytes.size());
    }
    // Runs the message loop until the bytes received so far satisfy done, or 20 s have passed.
    bool ReceiveUntil(const std::function<bool(const std::string&)>& done) {
        return test::RunMessagesUntil(
            [&] {
                char buffer[65536];
                const int n = ::recv(m_socket, buffer, sizeof buffer, 0);
                if (n > 0) received.append(buffer, static_cast<size_t>(n));
                return done(received);
            },
            20000);
    }

    bool connected = false;
    std::string received;

  private:
    SOCKET m_socket = INVALID_SOCKET;
};

TEST(SessionLoopWin32Test, ABrowserGetsThePageAndLogsInOverAWebSocket) {
    using testing_support::Bytes;
    WinsockSession winsock;
    ASSERT_TRUE(winsock.Started());
    Win32SocketHub hub;
    ASSERT_TRUE(hub.IsValid());
    const unsigned port = FreePort(hub);
    Server server(hub, port);

    BrowserEnd page(port);
    ASSERT_TRUE(page.connected);
    ASSERT_TRUE(page.Send(Bytes("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")));
    const std::string index(FindWebFile(BuiltInWebFiles(), "index.html")->bytes);
    ASSERT_TRUE(page.ReceiveUntil([&](const std::string& got) { return got.ends_with(index); }));
    EXPECT_TRUE(page.received.starts_with("HTTP/1.1 200 OK\r\n"));
    EXPECT_NE(page.received.find("Content-Type: text/html; charset=utf-8\r\n"), std::string::npos);

    BrowserEnd socket(port);
    ASSERT_TRUE(socket.connected);
    ASSERT_TRUE(socket.Send(Bytes(testing_support::UpgradeRequest("127.0.0.1"))));
    ASSERT_TRUE(socket.ReceiveUntil(
        [](const std::string& got) { return got.find("\r\n\r\n") != std::string::npos; }));
    EXPECT_TRUE(socket.received.starts_with("HTTP/1.1 101 "));
    socket.received.erase(0, socket.received.find("\r\n\r\n") + 4);

    Initialization init;
    init.digest = ComputePasswordDigest("loop pass");
    init.settings = ClientSettings{0, 0, 640, 480, 320, 240, 1, 0};
    std::vector<uint8_t> login(kInitializationSize);
    BuildInitialization(init, login.data());
    ASSERT_TRUE(socket.Send(
        testing_support::ClientFrame(2, testing_support::FrameBytes(PTYPE_INITIALIZATION, login))));
    // The reply and then a block of the view, each frame inside binary messages.
    std::vector<std::pair<int32_t, size_t>> frames;
    const bool served = socket.ReceiveUntil([&](const std::string& got) {
        std::vector<uint8_t> stream;
        for (const auto& message : testing_support::ServerFrames({got.begin(), got.end()})) {
            if (message.opcode != 2) return false;
            stream.insert(stream.end(), message.payload.begin(), message.payload.end());
        }
        frames.clear();
        for (size_t at = 0; at + 8 <= stream.size();) {
            const auto length = static_cast<size_t>(GetI32(stream.data() + at + 4));
            if (at + 8 + length > stream.size()) break;
            frames.emplace_back(GetI32(stream.data() + at), length);
            at += 8 + length;
        }
        return frames.size() >= 2;
    });
    ASSERT_TRUE(served);
    EXPECT_EQ(frames[0], (std::pair<int32_t, size_t>{PTYPE_SERVERREPLY, kServerReplySize}));
    EXPECT_EQ(frames[1].first, PTYPE_BLOCKUPDATE);
}

}  // namespace
}  // namespace lumivo
