// LumivoMobile's windows under Wine: the connect dialog's fields and its password check, and a
// whole session against a server core in the same process over loopback (Winsock): the view
// shows the served picture through its DIB back buffer, and stylus taps and keys reach the
// server's input. Screenshots of both windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>

#include "client/client_config.h"
#include "client/win32/win32_client_program.h"
#include "platform/fake/memory_screen.h"
#include "platform/fake/recording_injector.h"
#include "resources/client_dialogs.h"
#include "server/lumivo_server.h"
#include "server/pump_observer.h"
#include "server/server_config.h"
#include "server/tick_schedule.h"
#include "ui_test_support.h"
#include "window_test.h"

namespace lumivo {
namespace {

namespace C = ConnectControl;
using test::PumpUntil;

// Answers the program's message boxes with OK while it lives, and keeps their texts.
struct BoxAnswerer {
    static inline std::vector<std::string> texts;
    static inline HWND answered = nullptr;
    UINT_PTR timer;
    BoxAnswerer() {
        texts.clear();
        answered = nullptr;
        timer = SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR, DWORD) {
            const HWND box = FindWindowA("#32770", "LumivoMobile");
            if (box == nullptr || box == answered) return;
            answered = box;
            char buffer[256] = {};
            GetDlgItemTextA(box, 0xFFFF, buffer, sizeof buffer);
            texts.push_back(buffer);
            PostMessageA(box, WM_COMMAND, IDOK, 0);
        });
    }
    ~BoxAnswerer() { KillTimer(nullptr, timer); }
};

class StatusLines final : public IStatusOutput {
  public:
    void SetStatusText(const std::string& text) override { last = text; }
    std::string last;
};

// A server core with recorded input on the Win32 sockets, serving an 800 x 600 picture: red
// and blue stripes above y = 100, green below, so that an upside-down view would show.
class InProcessServer {
  public:
    explicit InProcessServer(int32_t port) : m_sockets(m_hub), m_screen(800, 600) {
        for (int y = 0; y < 600; ++y) {
            for (int x = 0; x < 800; ++x) {
                const bool red = (x / 40) % 2 == 0;
                if (y >= 100) {
                    m_screen.SetPixel(x, y, 0, 255, 0);  // b, g, r
                } else {
                    m_screen.SetPixel(x, y, red ? 0 : 255, 0, red ? 255 : 0);
                }
            }
        }
        ServerConfig& config = m_server.Config();
        config = MakeDefaultServerConfig();
        config.port = port;
        config.SetPassword("secret");
        (void)m_server.StartServing();
        m_server.SetWakeCallback([this] { m_ticks.Rearm(); });
        m_ticks.Start();
    }
    ~InProcessServer() {
        m_server.SetWakeCallback({});
        m_ticks.Stop();
        m_server.Session().StopServer();
    }
    [[nodiscard]] bool IsLoggedIn() { return m_server.Session().IsLoggedIn(); }
    [[nodiscard]] bool IsListening() { return m_server.Session().Listener().IsOpen(); }
    RecordingInjector& Input() { return m_injector; }

  private:
    Win32TickClock m_clock;
    Win32SocketHub m_hub;
    Win32SocketFactory m_sockets;
    Win32Timers m_timers;
    MemoryScreen m_screen;
    RecordingInjector m_injector;
    CNoPumpReports m_pumpReports;
    StatusLines m_status;
    CLumivoServer m_server{ServerPlatform{m_sockets, m_clock, m_timers}, m_screen, m_injector,
                           m_status, m_pumpReports};
    CTickSchedule m_ticks{m_timers, m_clock, 1, [this] { return m_server.MsUntilDue(); },
                          [this] { m_server.FramePumpTimerProc(); }};
};

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

using Win32ClientProgramTest = test::WindowTest;

TEST_F(Win32ClientProgramTest, FirstStartShowsDefaultsAndAsksForAPassword) {
    const std::string dir = test::FreshDirectory("client-first", "clconfig.cfg");
    CWin32ClientProgram program(GetModuleHandleA(nullptr), dir, "LumivoMobile");
    ASSERT_TRUE(program.Start(true));
    CWin32Dialog& dialog = program.ConnectDialog();
    EXPECT_EQ(dialog.GetItemText(C::kAddress), "255.255.255.255");
    EXPECT_EQ(dialog.GetItemText(C::kPort), "21920");
    EXPECT_EQ(dialog.GetItemText(C::kPassword), "");
    test::PumpFor(200);
    const test::ScreenPicture shot = test::CaptureWindow(dialog.Handle());
    EXPECT_GT(test::CountColours(shot), 4u) << "the connect dialog looks blank";
    EXPECT_TRUE(test::SaveScreenshot(shot, "client-connect-dialog"));

    dialog.SetItemText(C::kAddress, "127.0.0.1");
    {
        BoxAnswerer answer;
        SendMessageA(GetDlgItem(dialog.Handle(), C::kConnect), BM_CLICK, 0, 0);
        EXPECT_EQ(BoxAnswerer::texts, std::vector<std::string>{"You must enter a password."});
    }
    EXPECT_EQ(program.ViewWindow(), nullptr);
    // The press saved the fields before the check.
    ClientConfig saved;
    LoadClientConfig(saved, dir);
    EXPECT_EQ(saved.AddressText(), "127.0.0.1");
    program.Shutdown();
}

TEST_F(Win32ClientProgramTest, SessionShowsThePictureAndSendsTapsAndKeys) {
    const int32_t port = 33000 + static_cast<int32_t>(GetCurrentProcessId() % 2000);
    InProcessServer server(port);
    ASSERT_TRUE(PumpUntil([&] { return server.IsListening(); }));  // its first tick listens
    const std::string dir = test::FreshDirectory("client-session", "clconfig.cfg");
    CWin32ClientProgram program(GetModuleHandleA(nullptr), dir, "LumivoMobile");
    ASSERT_TRUE(program.Start(true));
    CWin32Dialog& dialog = program.ConnectDialog();
    dialog.SetItemText(C::kAddress, "127.0.0.1");
    dialog.SetItemText(C::kPort, std::to_string(port));
    dialog.SetItemText(C::kPassword, "secret");

    bool sawPicture = false;
    UINT_PTR endTimer = 0;
    program.SetViewOpenedHook([&](HWND view) {
        // Runs inside the Connect press, before the view's own loop: this pump drives it.
        EXPECT_TRUE(PumpUntil([&] { return server.IsLoggedIn(); }));
        RECT client;
        GetClientRect(view, &client);
        EXPECT_EQ(client.right, 240);  // the emulated device, held upright
        EXPECT_EQ(client.bottom, 268);
        // The blocks reach the back buffer and the window until the whole view is drawn: the
        // stripes in its upper 100 rows, green below.
        const auto viewPicture = [&] {
            test::ScreenPicture shot = test::CaptureWindow(view);
            return shot;
        };
        sawPicture = PumpUntil([&] {
            const test::ScreenPicture shot = viewPicture();
            return test::CountPixelsNear(shot, 255, 0, 0) >= 100 * 120 &&
                   test::CountPixelsNear(shot, 0, 0, 255) >= 100 * 120 &&
                   test::CountPixelsNear(shot, 0, 255, 0) >= 168 * 240;
        });
        const test::ScreenPicture shot = viewPicture();
        EXPECT_TRUE(test::SaveScreenshot(shot, "client-remote-view"));
        // Upright: the point 10 rows below the client area's top is red, 10 above its bottom
        // green (the capture is bottom-up, like the back buffer).
        POINT top{5, 10};
        POINT bottom{5, client.bottom - 10};
        ClientToScreen(view, &top);
        ClientToScreen(view, &bottom);
        RECT frame;
        GetWindowRect(view, &frame);
        const auto at = [&](POINT p) {
            const size_t row = static_cast<size_t>(shot.height - 1 - (p.y - frame.top));
            const uint8_t* pixel = shot.pixels.data() + (row * shot.width + (p.x - frame.left)) * 3;
            return RGB(pixel[2], pixel[1], pixel[0]);
        };
        EXPECT_EQ(at(top), RGB(255, 0, 0));
        EXPECT_EQ(at(bottom), RGB(0, 255, 0));
        // A tap at view point (10, 20): the stylus down and up, in server pixels.
        SendMessageA(view, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 20));
        SendMessageA(view, WM_LBUTTONUP, 0, MAKELPARAM(10, 20));
        // A double click at (30, 40): the view's class asks for double-click messages, so the
        // second press comes as WM_LBUTTONDBLCLK; it is a press as the first one is.
        EXPECT_NE(GetClassLongA(view, GCL_STYLE) & CS_DBLCLKS, 0u);
        SendMessageA(view, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(30, 40));
        SendMessageA(view, WM_LBUTTONUP, 0, MAKELPARAM(30, 40));
        SendMessageA(view, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(30, 40));
        SendMessageA(view, WM_LBUTTONUP, 0, MAKELPARAM(30, 40));
        // The system menu turns the device: the view takes the landscape size and shows the
        // picture again at it; turned back, the upright size.
        SendMessageA(view, WM_SYSCOMMAND, CWin32ClientProgram::kTurnDeviceCommand, 0);
        GetClientRect(view, &client);
        EXPECT_EQ(client.right, 320);
        EXPECT_EQ(client.bottom, 188);
        EXPECT_TRUE(PumpUntil([&] {
            const test::ScreenPicture turned = viewPicture();
            return test::CountPixelsNear(turned, 0, 255, 0) >= 88 * 320 &&
                   test::CountPixelsNear(turned, 255, 0, 0) >= 100 * 160;
        }));
        EXPECT_TRUE(test::SaveScreenshot(viewPicture(), "client-remote-view-turned"));
        SendMessageA(view, WM_SYSCOMMAND, CWin32ClientProgram::kTurnDeviceCommand, 0);
        GetClientRect(view, &client);
        EXPECT_EQ(client.right, 240);
        EXPECT_EQ(client.bottom, 268);
        // Ctrl+Alt+Insert turns the device too (Ctrl+Alt come as a plain key message, the
        // modifiers in the keyboard state); the view, its right edge near the work area's, is
        // kept inside the work area.
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        ASSERT_TRUE(GetMonitorInfoA(MonitorFromWindow(view, MONITOR_DEFAULTTONEAREST), &monitor));
        const RECT work = monitor.rcWork;
        GetWindowRect(view, &frame);
        SetWindowPos(view, nullptr, work.right - (frame.right - frame.left) - 5, work.top + 20, 0,
                     0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        BYTE keys[256] = {};
        GetKeyboardState(keys);
        BYTE held[256];
        std::copy(std::begin(keys), std::end(keys), std::begin(held));
        held[VK_CONTROL] = held[VK_MENU] = 0x80;
        SetKeyboardState(held);
        const MSG insert{view, WM_KEYDOWN, VK_INSERT, 0x01520001, 0, {}};  // extended key
        EXPECT_TRUE(program.OnViewKey(insert));
        SetKeyboardState(keys);
        GetClientRect(view, &client);
        EXPECT_EQ(client.right, 320);
        EXPECT_EQ(client.bottom, 188);
        GetWindowRect(view, &frame);
        EXPECT_TRUE(frame.left >= work.left && frame.right <= work.right && frame.top >= work.top &&
                    frame.bottom <= work.bottom)
            << frame.left << "," << frame.top << " to " << frame.right << "," << frame.bottom
            << " outside " << work.right << "x" << work.bottom;
        SendMessageA(view, WM_SYSCOMMAND, CWin32ClientProgram::kTurnDeviceCommand, 0);
        GetClientRect(view, &client);
        EXPECT_EQ(client.right, 240);
        // A key typed on the view goes through the view's own message loop and out with the
        // next frame tick; a timer ends the view once it has arrived (or the wait is over).
        PostMessageA(view, WM_KEYDOWN, 'A', 0x001E0001);
        static RecordingInjector* injector = nullptr;
        static HWND openView = nullptr;
        static DWORD started = 0;
        injector = &server.Input();
        openView = view;
        started = GetTickCount();
        endTimer = SetTimer(nullptr, 0, 20, [](HWND, UINT, UINT_PTR, DWORD) {
            if (openView == nullptr) return;
            if (!Contains(injector->events, "key 65 up") &&
                GetTickCount() - started < test::kWindowWaitMs) {
                return;
            }
            PostMessageA(openView, WM_COMMAND, IDOK, 0);  // the view's OK ends the session
            openView = nullptr;
        });
    });
    BoxAnswerer boxes;
    SendMessageA(GetDlgItem(dialog.Handle(), C::kConnect), BM_CLICK, 0, 0);
    EXPECT_EQ(BoxAnswerer::texts, std::vector<std::string>{});
    KillTimer(nullptr, endTimer);
    const std::vector<std::string> input = server.Input().events;
    EXPECT_TRUE(sawPicture) << "the view did not show the served picture";
    EXPECT_TRUE(Contains(input, "move 10 20")) << testing::PrintToString(input);
    EXPECT_TRUE(Contains(input, "left down")) << testing::PrintToString(input);
    EXPECT_TRUE(Contains(input, "left up")) << testing::PrintToString(input);
    const std::vector<std::string> click = {"move 30 40", "left down", "move 30 40", "left up"};
    std::vector<std::string> doubleClick = click;
    doubleClick.insert(doubleClick.end(), click.begin(), click.end());
    EXPECT_NE(std::search(input.begin(), input.end(), doubleClick.begin(), doubleClick.end()),
              input.end())
        << "both clicks of the double click: " << testing::PrintToString(input);
    EXPECT_TRUE(Contains(input, "key 65 down")) << testing::PrintToString(input);
    EXPECT_TRUE(Contains(input, "key 65 up")) << testing::PrintToString(input);
    EXPECT_EQ(program.ViewWindow(), nullptr);  // the view ended, the connect dialog is back
    EXPECT_TRUE(PumpUntil([&] { return !server.IsLoggedIn(); }));
    program.Shutdown();
}

}  // namespace
}  // namespace lumivo
