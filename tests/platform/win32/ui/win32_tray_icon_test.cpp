// The notification-icon record and its add and delete on the running shell.
#include <gtest/gtest.h>

#include "platform/win32/ui/win32_dialog.h"
#include "platform/win32/ui/win32_tray_icon.h"
#include "resources/server_dialogs.h"

namespace lumivo {
namespace {

TEST(Win32TrayIcon, RecordIsTheBasicFormForThisSystem) {
    const HWND owner = reinterpret_cast<HWND>(0x1234);
    const HICON icon = reinterpret_cast<HICON>(0x5678);
    CWin32TrayIcon tray(owner, icon, "Lumivo Server");
    const NOTIFYICONDATAA& record = tray.Record();
    // 88 bytes with 4-byte handles; 104 with 8-byte handles and their alignment.
    EXPECT_EQ(record.cbSize, sizeof(void*) == 8 ? 104u : 88u);
    EXPECT_EQ(record.hWnd, owner);
    EXPECT_EQ(record.uID, 100u);
    EXPECT_EQ(record.uFlags, 7u);  // message, icon and tip
    EXPECT_EQ(record.uCallbackMessage, 0x8001u);
    EXPECT_EQ(record.hIcon, icon);
    EXPECT_STREQ(record.szTip, "Lumivo Server");

    // A tip longer than the basic form holds is cut to 63 characters.
    CWin32TrayIcon longTip(owner, icon, std::string(100, 'x'));
    EXPECT_EQ(std::string(longTip.Record().szTip), std::string(63, 'x'));
}

TEST(Win32TrayIcon, AddsAndDeletes) {
    CWin32Dialog dialog(GetModuleHandleA(nullptr), kServerAboutDialogId);
    ASSERT_TRUE(dialog.Create(nullptr));
    CWin32TrayIcon tray(dialog.Handle(), LoadIconA(nullptr, IDI_APPLICATION), "Lumivo Server");
    tray.Delete();  // never added: harmless
    EXPECT_FALSE(tray.IsShown());
    ASSERT_TRUE(tray.Add());
    EXPECT_TRUE(tray.Add());  // shown already: nothing changes
    EXPECT_TRUE(tray.IsShown());
    tray.Delete();
    EXPECT_FALSE(tray.IsShown());
    // A restarted shell gets a shown icon again, and no hidden one.
    tray.OnShellRestarted();
    EXPECT_FALSE(tray.IsShown());
    ASSERT_TRUE(tray.Add());
    tray.OnShellRestarted();
    EXPECT_TRUE(tray.IsShown());
    tray.Delete();
    EXPECT_NE(CWin32TrayIcon::ShellRestartedMessage(), 0u);
}

}  // namespace
}  // namespace lumivo
