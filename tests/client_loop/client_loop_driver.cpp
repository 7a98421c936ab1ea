// Drives LumivoMobile.exe from outside, as a user would, against a server that serves a PNG
// file and logs the input it would inject (run-client-loop starts that server).
//
//   client_loop_driver configure SERVER_DIR CLIENT_DIR PASSWORD
//       Picks a free loopback port and writes the server's svconfig.cfg into SERVER_DIR and
//       the client's clconfig.cfg (address 127.0.0.1, that port, PASSWORD) into CLIENT_DIR;
//       prints the port.
//   client_loop_driver drive CLIENT_EXE SCREEN_PNG SERVER_LOG
//       Starts CLIENT_EXE, presses Connect in its connect dialog, waits until the remote view
//       shows the top-left corner of SCREEN_PNG, taps, drags and types into the view, waits
//       for each of them in SERVER_LOG, picks a region from the whole-screen preview and
//       scrolls it with the desktop's D-pad keys, turns the device, then closes the view and
//       the program.
//       Screenshots of the windows go to the build's screenshot folder.
//
// Every wait is bounded; any failure is printed and ends the driver with status 1.
#include <winsock2.h>  // before windows.h

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "client/block_decoder.h"
#include "client/client_config.h"
#include "client/win32/win32_client_program.h"
#include "server/config_file.h"
#include "server/server_config.h"
#include "tests/support/free_port.h"
#include "tests/support/process_end.h"
#include "ui_test_support.h"

namespace {

using lumivo::test::ScreenPicture;

constexpr int kConnectId = 1004;
constexpr int kAddressId = 1001;
// Bounds of the waits: the first connection under Wine on a loaded machine takes seconds.
constexpr DWORD kStartWaitMs = 60000;
constexpr DWORD kEventWaitMs = 30000;
// Key-message context bits: Alt held, and a key of the extended set (the separate arrows).
constexpr LPARAM kAltContext = 1 | (1 << 29);
constexpr LPARAM kExtendedKey = 1 << 24;

int Fail(const std::string& what) {
    std::fprintf(stderr, "client_loop_driver: %s\n", what.c_str());
    return 1;
}

bool WaitFor(const std::function<bool()>& done, DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start > timeoutMs) return false;
        Sleep(50);
    }
    return true;
}

int Configure(const std::string& serverDir, const std::string& clientDir,
              const std::string& password) {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return Fail("no socket layer");
    const int port = lumivo::testing_support::FreeLoopbackPort();
    WSACleanup();
    if (port == 0) return Fail("no free loopback port");

    lumivo::ServerConfig server = lumivo::MakeDefaultServerConfig();
    server.port = port;
    server.SetPassword(password);
    lumivo::CFileSlots files(serverDir);
    lumivo::SaveServerConfig(server, files);

    lumivo::ClientConfig client = lumivo::MakeDefaultClientConfig();
    client.port = port;
    client.SetAddress("127.0.0.1");
    client.SetPassword(password);
    lumivo::SaveClientConfig(client, clientDir);

    lumivo::ClientConfig check;
    lumivo::LoadClientConfig(check, clientDir);
    if (check.port != port || check.PasswordText() != password) {
        return Fail("cannot write the client's settings into " + clientDir);
    }
    std::printf("%d\n", port);
    return 0;
}

// The top-level windows of one process: its connect dialog (it has the Connect button) and
// its remote view (a dialog of the same title without it).
struct ProgramWindows {
    DWORD processId = 0;
    HWND connect = nullptr;
    HWND view = nullptr;
};

BOOL CALLBACK CollectWindow(HWND window, LPARAM data) {
    auto& found = *reinterpret_cast<ProgramWindows*>(data);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != found.processId || !IsWindowVisible(window)) return TRUE;
    char title[64] = {};
    GetWindowTextA(window, title, sizeof(title));
    if (std::string(title) != "Lumivo Mobile") return TRUE;
    (GetDlgItem(window, kConnectId) != nullptr ? found.connect : found.view) = window;
    return TRUE;
}

ProgramWindows FindProgramWindows(DWORD processId) {
    ProgramWindows found;
    found.processId = processId;
    EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&found));
    return found;
}

// The client area of a window as the screen shows it (packed bottom-up blue-green-red).
ScreenPicture CaptureClientArea(HWND window) {
    ScreenPicture whole = lumivo::test::CaptureWindow(window);
    RECT outer;
    RECT inner;
    POINT origin{0, 0};
    if (whole.pixels.empty() || !GetWindowRect(window, &outer) || !GetClientRect(window, &inner) ||
        !ClientToScreen(window, &origin)) {
        return {};
    }
    const int left = origin.x - outer.left;
    const int top = origin.y - outer.top;
    if (left < 0 || top < 0 || left + inner.right > whole.width ||
        top + inner.bottom > whole.height) {
        return {};
    }
    ScreenPicture part;
    part.width = inner.right;
    part.height = inner.bottom;
    part.pixels.resize(static_cast<size_t>(part.width) * part.height * 3);
    for (int y = 0; y < part.height; ++y) {
        // Bottom-up rows: row r of a picture is its line height - 1 - r from the top.
        const int sourceRow = whole.height - 1 - (top + y);
        const int targetRow = part.height - 1 - y;
        std::memcpy(&part.pixels[static_cast<size_t>(targetRow) * part.width * 3],
                    &whole.pixels[(static_cast<size_t>(sourceRow) * whole.width + left) * 3],
                    static_cast<size_t>(part.width) * 3);
    }
    return part;
}

// Share of the view's pixels within 24, in each channel, of the PNG's pixel at the same place
// of the region whose top-left corner is (left, top). The server may send JPEG blocks, so
// exact equality is not asked.
double MatchingShare(const ScreenPicture& view, const lumivo::DecodedImage& screen, int left = 0,
                     int top = 0) {
    if (view.width <= 0 || view.height <= 0 ||
        static_cast<uint32_t>(left + view.width) > screen.width ||
        static_cast<uint32_t>(top + view.height) > screen.height) {
        return 0.0;
    }
    size_t matching = 0;
    for (int y = 0; y < view.height; ++y) {
        const uint8_t* shown =
            &view.pixels[static_cast<size_t>(view.height - 1 - y) * view.width * 3];
        const uint8_t* served =
            &screen.pixels[(static_cast<size_t>(top + y) * screen.width + left) * 4];
        for (int x = 0; x < view.width; ++x) {
            // Shown: blue, green, red; served: red, green, blue, alpha.
            const int dr = std::abs(shown[x * 3 + 2] - served[x * 4 + 0]);
            const int dg = std::abs(shown[x * 3 + 1] - served[x * 4 + 1]);
            const int db = std::abs(shown[x * 3 + 0] - served[x * 4 + 2]);
            if (dr <= 24 && dg <= 24 && db <= 24) ++matching;
        }
    }
    return static_cast<double>(matching) / (static_cast<double>(view.width) * view.height);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Whether the log holds the lines in this order (others may come between them).
bool LogHasInOrder(const std::string& path, const std::vector<std::string>& lines) {
    std::istringstream log(ReadFile(path));
    std::string line;
    size_t next = 0;
    while (next < lines.size() && std::getline(log, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line == lines[next]) ++next;
    }
    return next == lines.size();
}

class CProgram {
  public:
    ~CProgram() {
        if (m_info.hProcess == nullptr) return;
        if (WaitForSingleObject(m_info.hProcess, 0) == WAIT_TIMEOUT) {
            TerminateProcess(m_info.hProcess, 3);
        }
        CloseHandle(m_info.hThread);
        CloseHandle(m_info.hProcess);
    }
    bool Start(const std::string& exe) {
        std::string directory = exe.substr(0, exe.find_last_of("\\/") + 1);
        std::string commandLine = "\"" + exe + "\"";
        STARTUPINFOA startup{};
        startup.cb = sizeof(startup);
        return CreateProcessA(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                              directory.c_str(), &startup, &m_info) != 0;
    }
    [[nodiscard]] DWORD Id() const { return m_info.dwProcessId; }
    // The exit code once the program has ended within timeoutMs, else -1.
    long WaitForExit(DWORD timeoutMs) {
        if (WaitForSingleObject(m_info.hProcess, timeoutMs) != WAIT_OBJECT_0) return -1;
        DWORD code = 0;
        GetExitCodeProcess(m_info.hProcess, &code);
        return static_cast<long>(code);
    }

  private:
    PROCESS_INFORMATION m_info{};
};

void PostStylus(HWND view, UINT message, WPARAM keys, int x, int y) {
    PostMessageA(view, message, keys, MAKELPARAM(x, y));
}

int Drive(const std::string& exe, const std::string& screenPng, const std::string& serverLog) {
    const std::string png = ReadFile(screenPng);
    lumivo::DecodedImage screen;
    if (!lumivo::DecodePng(reinterpret_cast<const uint8_t*>(png.data()),
                           static_cast<int>(png.size()), screen)) {
        return Fail("cannot read the served picture " + screenPng);
    }

    CProgram program;
    if (!program.Start(exe)) return Fail("cannot start " + exe);
    ProgramWindows windows;
    if (!WaitFor([&] { return (windows = FindProgramWindows(program.Id())).connect != nullptr; },
                 kStartWaitMs)) {
        return Fail("no connect dialog appeared");
    }
    const HWND connect = windows.connect;
    char address[64] = {};
    // Give the dialog time to paint before it is photographed.
    Sleep(500);
    GetDlgItemTextA(connect, kAddressId, address, sizeof(address));
    if (std::string(address) != "127.0.0.1") {
        return Fail(std::string("the address box shows '") + address + "', not the stored address");
    }
    const ScreenPicture dialogShot = lumivo::test::CaptureWindow(connect);
    if (!lumivo::test::SaveScreenshot(dialogShot, "client_loop_connect_dialog")) {
        return Fail("cannot save the connect dialog's screenshot");
    }
    if (lumivo::test::CountColours(dialogShot) < 3) return Fail("the connect dialog is blank");

    PostMessageA(connect, WM_COMMAND, MAKEWPARAM(kConnectId, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(connect, kConnectId)));
    if (!WaitFor([&] { return (windows = FindProgramWindows(program.Id())).view != nullptr; },
                 kStartWaitMs)) {
        return Fail("no remote view opened after Connect");
    }
    const HWND view = windows.view;

    // The view shows the server screen's top-left corner, unscaled, once the blocks are in.
    double share = 0.0;
    ScreenPicture shown;
    const bool matched = WaitFor(
        [&] {
            shown = CaptureClientArea(view);
            share = MatchingShare(shown, screen);
            return share >= 0.95;
        },
        kStartWaitMs);
    if (!lumivo::test::SaveScreenshot(shown, "client_loop_remote_view")) {
        return Fail("cannot save the remote view's screenshot");
    }
    if (!matched) {
        return Fail("the view never showed the served picture (best " +
                    std::to_string(static_cast<int>(share * 100)) + "% of " +
                    std::to_string(shown.width) + "x" + std::to_string(shown.height) +
                    " pixels matched)");
    }
    if (shown.width != 240 || shown.height != 268) {
        return Fail("the view is " + std::to_string(shown.width) + "x" +
                    std::to_string(shown.height) + ", not the upright device's 240x268");
    }

    // A tap, then a drag: the region is the screen's corner, unscaled, so view points are
    // server points.
    PostStylus(view, WM_LBUTTONDOWN, MK_LBUTTON, 30, 40);
    PostStylus(view, WM_LBUTTONUP, 0, 30, 40);
    PostStylus(view, WM_LBUTTONDOWN, MK_LBUTTON, 100, 120);
    PostStylus(view, WM_MOUSEMOVE, MK_LBUTTON, 110, 125);
    PostStylus(view, WM_MOUSEMOVE, MK_LBUTTON, 120, 130);
    PostStylus(view, WM_LBUTTONUP, 0, 120, 130);
    const std::vector<std::string> stylus = {"move 30 40",   "left down",    "move 30 40",
                                             "left up",      "move 100 120", "left down",
                                             "move 110 125", "move 120 130", "left up"};
    if (!WaitFor([&] { return LogHasInOrder(serverLog, stylus); }, kEventWaitMs)) {
        return Fail("the taps did not arrive in the server's input log");
    }

    // Keys reach the view's key capture through the message loop and go out on its tick.
    PostMessageA(view, WM_KEYDOWN, 'L', 1);
    PostMessageA(view, WM_KEYUP, 'L', 0xC0000001);
    const std::vector<std::string> keys = {"key 76 down", "key 76 up"};
    if (!WaitFor([&] { return LogHasInOrder(serverLog, keys); }, kEventWaitMs)) {
        return Fail("the key did not arrive in the server's input log");
    }

    // The D-pad's action press (Alt+Enter on a desktop) asks for the whole-screen preview,
    // which replaces the corner; a tap on it makes the tapped point the region's top-left
    // corner: (120, 134) of a 240 x 268 view of a 1024 x 768 screen is (512, 384).
    PostMessageA(view, WM_SYSKEYDOWN, VK_RETURN, kAltContext);
    if (!WaitFor([&] { return MatchingShare(CaptureClientArea(view), screen) < 0.5; },
                 kEventWaitMs)) {
        return Fail("Alt+Enter brought no whole-screen preview");
    }
    if (!lumivo::test::SaveScreenshot(CaptureClientArea(view), "client_loop_preview")) {
        return Fail("cannot save the preview's screenshot");
    }
    PostStylus(view, WM_LBUTTONDOWN, MK_LBUTTON, 120, 134);
    PostStylus(view, WM_LBUTTONUP, 0, 120, 134);
    if (!WaitFor([&] { return MatchingShare(CaptureClientArea(view), screen, 512, 384) >= 0.95; },
                 kEventWaitMs)) {
        return Fail("the tap on the preview did not show the region at (512, 384)");
    }
    // A D-pad arrow (Alt+Right) scrolls by 8 server pixels.
    PostMessageA(view, WM_SYSKEYDOWN, VK_RIGHT, kAltContext | kExtendedKey);
    if (!WaitFor([&] { return MatchingShare(CaptureClientArea(view), screen, 520, 384) >= 0.95; },
                 kEventWaitMs)) {
        return Fail("Alt+Right did not scroll the region to (520, 384)");
    }
    if (!lumivo::test::SaveScreenshot(CaptureClientArea(view), "client_loop_scrolled_region")) {
        return Fail("cannot save the scrolled region's screenshot");
    }
    // Turning the device (the view's system menu on a desktop) gives the turned view, 320 x 188,
    // of the same corner.
    PostMessageA(view, WM_SYSCOMMAND, lumivo::CWin32ClientProgram::kTurnDeviceCommand, 0);
    if (!WaitFor(
            [&] {
                shown = CaptureClientArea(view);
                return shown.width == 320 && shown.height == 188 &&
                       MatchingShare(shown, screen, 520, 384) >= 0.95;
            },
            kEventWaitMs)) {
        return Fail("turning the device did not give the 320x188 view of (520, 384); the view is " +
                    std::to_string(shown.width) + "x" + std::to_string(shown.height));
    }
    if (!lumivo::test::SaveScreenshot(shown, "client_loop_turned_device")) {
        return Fail("cannot save the turned view's screenshot");
    }

    const std::string log = ReadFile(serverLog);
    if (log.find("move 120 134") != std::string::npos || log.find("key 13 ") != std::string::npos ||
        log.find("key 39 ") != std::string::npos) {
        return Fail("a preview tap or a D-pad key reached the server as input");
    }

    // The view's OK ends the session; the connect dialog's Exit ends the program.
    PostMessageA(view, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    if (!WaitFor([&] { return !IsWindow(view); }, kEventWaitMs)) {
        return Fail("the remote view did not close");
    }
    PostMessageA(connect, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    const long code = program.WaitForExit(kEventWaitMs);
    if (code != 0)
        return Fail("the program did not end cleanly (status " + std::to_string(code) + ")");
    std::printf("view matched the served picture on %d%% of its pixels\n",
                static_cast<int>(share * 100));
    return 0;
}

int RunCommand(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "configure" && argc == 5) return Configure(argv[2], argv[3], argv[4]);
    if (command == "drive" && argc == 5) return Drive(argv[2], argv[3], argv[4]);
    std::fprintf(stderr,
                 "usage: client_loop_driver configure SERVER_DIR CLIENT_DIR PASSWORD\n"
                 "       client_loop_driver drive CLIENT_EXE SCREEN_PNG SERVER_LOG\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) { lumivo::testing_support::EndProcess(RunCommand(argc, argv)); }
