// LumivoServer's window under Wine: Apply clamping read back through the controls, the tray
// toggle through the icon's callback message, the About entry of the system menu and the About
// box, the minimized icon, and screenshots of each.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/md5.h"
#include "platform/fake/memory_screen.h"
#include "platform/fake/recording_injector.h"
#include "resources/server_dialogs.h"
#include "server/config_file.h"
#include "server/win32/win32_server_window.h"
#include "ui_test_support.h"
#include "window_test.h"

namespace lumivo {
namespace {

namespace C = ServerControl;
using test::PumpUntil;

// A screen that cannot be read at all, as when the desktop cannot be captured.
class UnreadableScreen final : public IScreenSource {
  public:
    bool GetScreenSize(int& /*width*/, int& /*height*/) override { return false; }
    bool CopyRect(int, int, int, int, uint8_t*) override { return false; }
};

class Win32ServerWindowTest : public test::WindowTest {
  protected:
    // A server whose settings file holds config (the port moved off the default, so that
    // tests never meet a real server).
    std::unique_ptr<CWin32ServerWindow> MakeServer(const std::string& name, ServerConfig config,
                                                   std::unique_ptr<IScreenSource> screenSource) {
        m_sDirectory = test::FreshDirectory("server-" + name, kServerConfigFileName);
        CFileSlots files(m_sDirectory);
        SaveServerConfig(config, files);
        return std::make_unique<CWin32ServerWindow>(
            GetModuleHandleA(nullptr), m_sDirectory, std::move(screenSource),
            std::make_unique<RecordingInjector>(), "LumivoServer");
    }

    // The same with a 640 x 480 picture of gradients as the screen.
    std::unique_ptr<CWin32ServerWindow> MakeServer(const std::string& name, ServerConfig config) {
        auto screen = std::make_unique<MemoryScreen>(640, 480);
        for (int y = 0; y < 480; ++y) {
            for (int x = 0; x < 640; ++x) screen->SetPixel(x, y, 200, uint8_t(x), uint8_t(y));
        }
        return MakeServer(name, config, std::move(screen));
    }

    static ServerConfig Settings(int32_t trayIcon) {
        ServerConfig config = MakeDefaultServerConfig();
        config.port = 31000 + static_cast<int32_t>(GetCurrentProcessId() % 2000);
        config.trayIcon = trayIcon;
        return config;
    }

    std::string m_sDirectory;
};

TEST_F(Win32ServerWindowTest, ApplyClampsWhatTheControlsHold) {
    auto server = MakeServer("apply", Settings(0));
    ASSERT_TRUE(server->Start(true));
    CWin32Dialog& dialog = server->Dialog();
    const HWND hWnd = dialog.Handle();
    ASSERT_TRUE(IsWindowVisible(hWnd));
    // Said once the first tick has opened the listener.
    EXPECT_TRUE(PumpUntil([&] { return dialog.GetItemText(C::kStatus) == "Listening."; }));
    const struct {
        int id;
        const char* typed;
        const char* shown;
    } fields[] = {
        {C::kBlockSize, "2", "4"},
        {C::kFrameInterval, "0", "1"},
        {C::kMaxBlocksPerFrame, "5000", "4096"},
        {C::kPort, "abc", "1"},
    };
    for (const auto& f : fields) SetDlgItemTextA(hWnd, f.id, f.typed);
    SetDlgItemTextA(hWnd, C::kPassword, std::string(63, 'p').c_str());  // the longest taken
    // The user presses Apply: a click on the button, through the dialog's procedure.
    SendMessageA(GetDlgItem(hWnd, C::kApply), BM_CLICK, 0, 0);
    for (const auto& f : fields) {
        char text[64] = {};
        GetDlgItemTextA(hWnd, f.id, text, sizeof text);
        EXPECT_STREQ(text, f.shown) << f.typed;
    }
    EXPECT_EQ(dialog.GetItemText(C::kPassword), std::string(63, 'p'));
    EXPECT_EQ(server->Config().blockSize, 4);
    EXPECT_EQ(server->Config().port, 1);
    // Applying itself leaves the status line alone; the next tick says how the listener is.
    EXPECT_EQ(dialog.GetItemText(C::kStatus), "Listening.");
    test::PumpFor(200);
    const test::ScreenPicture shot = test::CaptureWindow(hWnd);
    EXPECT_GT(test::CountColours(shot), 4u) << "the window looks blank";
    EXPECT_TRUE(test::SaveScreenshot(shot, "server-window-after-apply"));

    // Exit ends the run; the shutdown saves the clamped values.
    PostMessageA(hWnd, WM_COMMAND, MAKEWPARAM(C::kExit, BN_CLICKED), 0);
    server->RunUntilClosed();
    server->Shutdown();
    ServerConfig saved{};
    CFileSlots files(m_sDirectory);
    LoadServerConfig(saved, files);
    EXPECT_EQ(saved.blockSize, 4);
    EXPECT_EQ(saved.frameInterval, 1);
    EXPECT_EQ(saved.maxBlocksPerFrame, 4096);
    EXPECT_EQ(saved.port, 1);
}

TEST_F(Win32ServerWindowTest, TypedPasswordIsStoredAsUtf8AsTheCommandLineStoresIt) {
    auto server = MakeServer("utf8", Settings(0));
    ASSERT_TRUE(server->Start(true));
    CWin32Dialog& dialog = server->Dialog();
    const HWND hWnd = dialog.Handle();
    // "p€ss wörd" typed into the field: the control holds UTF-16.
    SetDlgItemTextW(hWnd, C::kPassword, L"p\u20acss w\u00f6rd");
    SendMessageA(GetDlgItem(hWnd, C::kApply), BM_CLICK, 0, 0);
    const std::string utf8 = "p\xe2\x82\xacss w\xc3\xb6rd";
    EXPECT_EQ(server->Config().PasswordText(), utf8) << "not in the ANSI code page";
    EXPECT_EQ(ComputePasswordDigest(server->Config().PasswordText()), ComputePasswordDigest(utf8));
    // Filled back into the field, the same characters show.
    wchar_t shown[64] = {};
    GetDlgItemTextW(hWnd, C::kPassword, shown, 64);
    EXPECT_STREQ(shown, L"p\u20acss w\u00f6rd");
    PostMessageA(hWnd, WM_COMMAND, MAKEWPARAM(C::kExit, BN_CLICKED), 0);
    server->RunUntilClosed();
    server->Shutdown();
    ServerConfig saved{};
    CFileSlots files(m_sDirectory);
    LoadServerConfig(saved, files);
    EXPECT_EQ(saved.PasswordText(), utf8);
}

TEST_F(Win32ServerWindowTest, TrayIconTogglesTheWindow) {
    auto server = MakeServer("tray", Settings(1));
    ASSERT_TRUE(server->Start(true));
    const HWND hWnd = server->Dialog().Handle();
    // Wine's shell shows the icon, so the window starts hidden behind it.
    EXPECT_TRUE(server->Tray().IsShown());
    EXPECT_TRUE(server->Logic().IsHiddenInTray());
    EXPECT_FALSE(IsWindowVisible(hWnd));
    // Without a tray host on the test display, Wine shows the icon in a window of its own.
    const HWND trayWindow = FindWindowA(nullptr, "Wine System Tray");
    if (trayWindow != nullptr) {
        test::PumpFor(200);
        EXPECT_TRUE(test::SaveScreenshot(test::CaptureWindow(trayWindow), "server-tray-icon"));
    }
    // Shown behind the frame pump's back: its next tick hides it again.
    ShowWindow(hWnd, SW_SHOW);
    EXPECT_TRUE(PumpUntil([&] { return !IsWindowVisible(hWnd); }));
    // A left click on the icon (its release) shows the window, the next one hides it; other
    // mouse messages change nothing.
    const UINT callback = CWin32TrayIcon::kCallbackMessage;
    SendMessageA(hWnd, callback, CWin32TrayIcon::kIconId, WM_LBUTTONDOWN);
    EXPECT_FALSE(IsWindowVisible(hWnd));
    SendMessageA(hWnd, callback, CWin32TrayIcon::kIconId, WM_LBUTTONUP);
    EXPECT_TRUE(IsWindowVisible(hWnd));
    EXPECT_FALSE(server->Logic().IsHiddenInTray());
    test::PumpFor(100);  // the tick leaves a window shown by the icon alone
    EXPECT_TRUE(IsWindowVisible(hWnd));
    SendMessageA(hWnd, callback, CWin32TrayIcon::kIconId, WM_RBUTTONUP);
    EXPECT_TRUE(IsWindowVisible(hWnd));
    SendMessageA(hWnd, callback, CWin32TrayIcon::kIconId, WM_LBUTTONUP);
    EXPECT_FALSE(IsWindowVisible(hWnd));
    server->Shutdown();
    EXPECT_FALSE(server->Tray().IsShown());
}

TEST_F(Win32ServerWindowTest, SystemMenuOpensTheAboutBox) {
    auto server = MakeServer("about", Settings(0));
    ASSERT_TRUE(server->Start(true));
    const HWND hWnd = server->Dialog().Handle();
    const HMENU menu = GetSystemMenu(hWnd, FALSE);
    ASSERT_NE(menu, nullptr);
    const int count = GetMenuItemCount(menu);
    ASSERT_GE(count, 2);
    MENUITEMINFOA separator{};
    separator.cbSize = sizeof separator;
    separator.fMask = MIIM_FTYPE;
    ASSERT_TRUE(GetMenuItemInfoA(menu, count - 2, TRUE, &separator));
    EXPECT_NE(separator.fType & MFT_SEPARATOR, 0u);
    char text[128] = {};
    GetMenuStringA(menu, count - 1, text, sizeof text, MF_BYPOSITION);
    EXPECT_STREQ(text, "&About Lumivo Server...");
    EXPECT_EQ(GetMenuItemID(menu, count - 1), static_cast<UINT>(CServerDlg::kAboutCommandId));
    // A fixed dialog: no maximize box, no sizing frame, neither offered in the menu.
    const LONG style = GetWindowLongA(hWnd, GWL_STYLE);
    EXPECT_EQ(style & (WS_MAXIMIZEBOX | WS_THICKFRAME), 0);
    EXPECT_EQ(GetMenuState(menu, SC_MAXIMIZE, MF_BYCOMMAND), static_cast<UINT>(-1));
    EXPECT_EQ(GetMenuState(menu, SC_SIZE, MF_BYCOMMAND), static_cast<UINT>(-1));
    EXPECT_NE(GetMenuState(menu, SC_MINIMIZE, MF_BYCOMMAND), static_cast<UINT>(-1));

    // Choosing the entry runs the About box modally; a timer looks at it and presses its OK.
    static HWND about = nullptr;
    static test::ScreenPicture aboutShot;
    about = nullptr;
    const UINT_PTR timer = SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR, DWORD) {
        const HWND found = FindWindowA(nullptr, "About Lumivo");
        if (found == nullptr || about != nullptr) return;
        about = found;
        test::PumpFor(200);
        aboutShot = test::CaptureWindow(found);
        PostMessageA(found, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    SendMessageA(hWnd, WM_SYSCOMMAND, CServerDlg::kAboutCommandId, 0);
    KillTimer(nullptr, timer);
    ASSERT_NE(about, nullptr);
    EXPECT_FALSE(IsWindow(about));  // closed by its OK
    EXPECT_GT(test::CountColours(aboutShot), 4u) << "the About box looks blank";
    EXPECT_TRUE(test::SaveScreenshot(aboutShot, "server-about-box"));
    server->Shutdown();
}

TEST_F(Win32ServerWindowTest, MinimizedWindowShowsTheIcon) {
    auto server = MakeServer("minimized", Settings(0));
    ASSERT_TRUE(server->Start(true));
    const HWND hWnd = server->Dialog().Handle();
    EXPECT_EQ(reinterpret_cast<HICON>(SendMessageA(hWnd, WM_QUERYDRAGICON, 0, 0)), server->Icon());
    ShowWindow(hWnd, SW_MINIMIZE);
    ASSERT_TRUE(PumpUntil([&] { return IsIconic(hWnd) != FALSE; }));
    // A minimized window still counts as visible: the frame pump leaves it minimized.
    test::PumpFor(100);
    EXPECT_TRUE(IsIconic(hWnd));
    EXPECT_TRUE(IsWindowVisible(hWnd));
    ShowWindow(hWnd, SW_RESTORE);
    server->Shutdown();
}

TEST_F(Win32ServerWindowTest, CaptureFailureLeavesTheWindowOpenAndEmpty) {
    auto server = MakeServer("nocapture", Settings(1), std::make_unique<UnreadableScreen>());
    // The error box (title "Error") comes up inside the window's set-up; a timer answers it.
    static std::string boxText;
    boxText.clear();
    const UINT_PTR timer = SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR, DWORD) {
        const HWND box = FindWindowA("#32770", "Error");
        if (box == nullptr || !boxText.empty()) return;
        char text[256] = {};
        GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
        boxText = text;
        PostMessageA(box, WM_COMMAND, IDOK, 0);
    });
    ASSERT_TRUE(server->Start(true));
    KillTimer(nullptr, timer);
    EXPECT_EQ(boxText, "Could not create a render context for desktop capture.");
    // No timer, no filling, no tray icon: the window stays shown with empty number boxes.
    const HWND hWnd = server->Dialog().Handle();
    EXPECT_TRUE(IsWindowVisible(hWnd));
    EXPECT_FALSE(server->Tray().IsShown());
    EXPECT_EQ(server->Dialog().GetItemText(C::kBlockSize), "");
    EXPECT_EQ(server->Dialog().GetItemText(C::kPort), "");
    test::PumpFor(100);
    EXPECT_TRUE(IsWindowVisible(hWnd));  // no frame timer hides it behind the tray
    server->Shutdown();
}

TEST_F(Win32ServerWindowTest, NoSocketLayerEndsTheStart) {
    auto server = MakeServer("nosockets", Settings(0));
    // The box "Windows sockets initialization failed." is answered by a timer.
    const UINT_PTR timer = SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR, DWORD) {
        const HWND box = FindWindowA(nullptr, "LumivoServer");
        if (box == nullptr) return;
        char text[128] = {};
        GetDlgItemTextA(box, 0xFFFF, text, sizeof text);  // the box's text control
        if (std::string(text) == "Windows sockets initialization failed.") {
            PostMessageA(box, WM_COMMAND, IDOK, 0);
        }
    });
    EXPECT_FALSE(server->Start(false));
    KillTimer(nullptr, timer);
    EXPECT_EQ(server->Dialog().Handle(), nullptr);
}

}  // namespace
}  // namespace lumivo
