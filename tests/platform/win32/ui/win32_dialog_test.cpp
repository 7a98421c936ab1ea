// Dialogs built from the resource script that the dialog tables wrote: every control where the
// table puts it, with its class, text and visibility; controls by id; the modal run.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <vector>

#include "platform/win32/ui/device_shell.h"
#include "platform/win32/ui/win32_dialog.h"
#include "resources/rc/resource_script.h"
#include "resources/server_dialogs.h"
#include "ui_test_support.h"

namespace lumivo {
namespace {

HINSTANCE Instance() {
    return GetModuleHandleA(nullptr);
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::vector<HWND> ChildrenInOrder(HWND dialog) {
    std::vector<HWND> children;
    for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        children.push_back(child);
    }
    return children;
}

class Win32DialogTest : public testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(InitPlatformControls()); }
};

TEST_F(Win32DialogTest, EveryTemplateMatchesItsTable) {
    for (const DialogTemplate& table : ServerDialogTemplates()) {
        SCOPED_TRACE(table.id);
        CWin32Dialog dialog(Instance(), table.id);
        ASSERT_TRUE(dialog.Create(nullptr));
        const HWND hWnd = dialog.Handle();
        char caption[256] = {};
        GetWindowTextA(hWnd, caption, sizeof caption);
        EXPECT_STREQ(caption, table.caption);
        RECT client;
        GetClientRect(hWnd, &client);
        RECT size{0, 0, table.width, table.height};
        MapDialogRect(hWnd, &size);
        EXPECT_GE(client.right, size.right);  // wider only for a widened text
        if (dialog.Widened().empty()) {
            EXPECT_EQ(client.right, size.right);
        }
        EXPECT_EQ(client.bottom, size.bottom);

        const std::vector<HWND> children = ChildrenInOrder(hWnd);
        ASSERT_EQ(children.size(), table.controls.size());
        for (size_t i = 0; i < children.size(); ++i) {
            const ControlTemplate& control = table.controls[i];
            SCOPED_TRACE(control.text);
            const HWND child = children[i];
            EXPECT_EQ(static_cast<int>(static_cast<int16_t>(GetDlgCtrlID(child))), control.id);
            char className[64] = {};
            GetClassNameA(child, className, sizeof className);
            EXPECT_EQ(Lower(className), Lower(Win32ControlClass(control).className));
            if (control.kind != ControlKind::Icon) {
                char text[512] = {};
                GetWindowTextA(child, text, sizeof text);
                EXPECT_STREQ(text, control.text);
            }
            // The dialog manager converts the corner and the size each on its own.
            RECT corner{control.x, control.y, control.width, control.height};
            MapDialogRect(hWnd, &corner);
            RECT actual;
            GetWindowRect(child, &actual);
            MapWindowPoints(nullptr, hWnd, reinterpret_cast<POINT*>(&actual), 2);
            EXPECT_EQ(actual.left, corner.left);
            EXPECT_EQ(actual.top, corner.top);
            // A static icon takes the size of its icon; a text that did not fit is widened.
            if (control.kind != ControlKind::Icon) {
                int width = corner.right;
                for (const CWin32Dialog::Widening& w : dialog.Widened()) {
                    if (w.text == control.text) width = w.toPixels;
                }
                EXPECT_GE(width, corner.right);
                EXPECT_EQ(actual.right - actual.left, width);
                EXPECT_EQ(actual.bottom - actual.top, corner.bottom);
            }
            const bool visible = (GetWindowLongA(child, GWL_STYLE) & WS_VISIBLE) != 0;
            EXPECT_EQ(visible, (control.flags & ControlFlag::kHidden) == 0);
        }
    }
}

// Under the fonts at hand, every one-line text fits its control and every shown control fits
// the dialog; screenshots of both templates as they open.
TEST_F(Win32DialogTest, NoTextIsClipped) {
    for (const DialogTemplate& table : ServerDialogTemplates()) {
        SCOPED_TRACE(table.id);
        CWin32Dialog dialog(Instance(), table.id);
        ASSERT_TRUE(dialog.Create(nullptr));
        const HWND hWnd = dialog.Handle();
        const HDC dc = GetDC(hWnd);
        const HGDIOBJ old =
            SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(hWnd, WM_GETFONT, 0, 0)));
        TEXTMETRICA metrics{};
        GetTextMetricsA(dc, &metrics);
        RECT client;
        GetClientRect(hWnd, &client);
        for (const HWND child : ChildrenInOrder(hWnd)) {
            char text[512] = {};
            GetWindowTextA(child, text, sizeof text);
            RECT rect;
            GetWindowRect(child, &rect);
            MapWindowPoints(nullptr, hWnd, reinterpret_cast<POINT*>(&rect), 2);
            if ((GetWindowLongA(child, GWL_STYLE) & WS_VISIBLE) == 0) continue;
            EXPECT_LE(rect.right, client.right) << text;
            if (text[0] == '\0' || rect.bottom - rect.top >= 2 * metrics.tmHeight) continue;
            RECT needed{0, 0, 0, 0};
            DrawTextA(dc, text, -1, &needed, DT_CALCRECT | DT_SINGLELINE);
            EXPECT_LE(needed.right, rect.right - rect.left) << text;
        }
        SelectObject(dc, old);
        ReleaseDC(hWnd, dc);
        for (const CWin32Dialog::Widening& w : dialog.Widened()) {
            std::printf("template %d: \"%s\" widened from %d to %d pixels\n", table.id,
                        w.text.c_str(), w.fromPixels, w.toPixels);
        }
    }
}

TEST_F(Win32DialogTest, ControlsById) {
    CWin32Dialog dialog(Instance(), kServerMainDialogId);
    ASSERT_TRUE(dialog.Create(nullptr));
    // Texts of any length come back whole, also past the 1023 characters a number box is read
    // with (the window logic cuts, not the control).
    const std::string longText(3000, '7');
    dialog.SetItemText(ServerControl::kStatus, longText);
    EXPECT_EQ(dialog.GetItemText(ServerControl::kStatus), longText);
    dialog.SetItemText(ServerControl::kPort, "21920");
    EXPECT_EQ(dialog.GetItemText(ServerControl::kPort), "21920");
    dialog.SetItemText(ServerControl::kPort, "");
    EXPECT_EQ(dialog.GetItemText(ServerControl::kPort), "");

    dialog.CheckButton(ServerControl::kUseJpeg, true);
    EXPECT_TRUE(dialog.IsButtonChecked(ServerControl::kUseJpeg));
    dialog.CheckButton(ServerControl::kUseJpeg, false);
    EXPECT_FALSE(dialog.IsButtonChecked(ServerControl::kUseJpeg));

    dialog.SetSliderRange(ServerControl::kJpegQuality, 0, 100);
    const struct {
        int set, read;
    } positions[] = {{0, 0}, {37, 37}, {100, 100}, {150, 100}, {-5, 0}};
    for (const auto& p : positions) {
        dialog.SetSliderPos(ServerControl::kJpegQuality, p.set);
        EXPECT_EQ(dialog.GetSliderPos(ServerControl::kJpegQuality), p.read) << p.set;
    }

    // Ids the template lacks are ignored and read as empty.
    dialog.SetItemText(4242, "x");
    EXPECT_EQ(dialog.GetItemText(4242), "");
    dialog.CheckButton(4242, true);
    EXPECT_FALSE(dialog.IsButtonChecked(4242));
    EXPECT_EQ(dialog.GetSliderPos(4242), 0);
}

TEST_F(Win32DialogTest, ModalRunEndsOnCommandsAndKeys) {
    struct Case {
        const char* what;
        std::function<void(HWND)> act;
        INT_PTR result;
    };
    const Case cases[] = {
        {"Exit (the dialog's OK)",
         [](HWND d) { PostMessageA(d, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0); }, IDOK},
        {"the close box", [](HWND d) { PostMessageA(d, WM_CLOSE, 0, 0); }, IDCANCEL},
        {"Escape in an edit box",
         [](HWND d) {
             const HWND edit = GetDlgItem(d, ServerControl::kPort);
             PostMessageA(edit, WM_KEYDOWN, VK_ESCAPE, 0);
         },
         IDCANCEL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CWin32Dialog dialog(Instance(), kServerMainDialogId);
        std::vector<int> commands;
        dialog.SetCommandHandler([&](int id) {
            commands.push_back(id);
            return id == ServerControl::kApply;
        });
        ASSERT_TRUE(dialog.Create(nullptr));
        c.act(dialog.Handle());
        EXPECT_EQ(dialog.RunModal(), c.result);
        EXPECT_EQ(dialog.Handle(), nullptr);  // destroyed with the run's end
        EXPECT_EQ(commands, std::vector<int>{static_cast<int>(c.result)});
    }
}

TEST_F(Win32DialogTest, EnterPressesTheDefaultButtonAndTheRunGoesOn) {
    CWin32Dialog dialog(Instance(), kServerMainDialogId);
    int applies = 0;
    dialog.SetCommandHandler([&](int id) {
        if (id != ServerControl::kApply) return false;
        // Enter pressed Apply; the run goes on until the dialog is told to end.
        if (++applies == 1) PostMessageA(dialog.Handle(), WM_COMMAND, IDOK, 0);
        return true;
    });
    ASSERT_TRUE(dialog.Create(nullptr));
    PostMessageA(GetDlgItem(dialog.Handle(), ServerControl::kBlockSize), WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_EQ(dialog.RunModal(), IDOK);
    EXPECT_EQ(applies, 1);
}

TEST_F(Win32DialogTest, QuitEndsTheRunAndReachesTheOuterLoop) {
    CWin32Dialog dialog(Instance(), kServerMainDialogId);
    ASSERT_TRUE(dialog.Create(nullptr));
    PostQuitMessage(3);
    EXPECT_EQ(dialog.RunModal(), IDCANCEL);
    MSG message;
    ASSERT_TRUE(PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(message.wParam, 3u);
}

TEST_F(Win32DialogTest, AMissingTemplateIsRefused) {
    CWin32Dialog dialog(Instance(), 4711);
    EXPECT_FALSE(dialog.Create(nullptr));
    EXPECT_EQ(dialog.RunModal(), IDCANCEL);
}

}  // namespace
}  // namespace lumivo
