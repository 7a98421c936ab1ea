// The server's icon in the notification area (Shell_NotifyIconA). Its callback message reaches
// the owner window with the mouse message in the second parameter; the owner hands that to the
// window logic.
//
// The record handed to the shell is the basic form of NOTIFYICONDATAA (icon, tip and callback
// message), whose size the shell checks: its end is the 64-character tip. On 32-bit Windows that
// form is 88 bytes; with 8-byte handles (64-bit Windows) the window and icon handles are 8 bytes
// each and both are aligned to 8, which adds 4 bytes of padding before each of them: 104 bytes.
#pragma once

#include <windows.h>

#include <shellapi.h>

#include <cstddef>
#include <string>

#include "platform/tray_icon.h"

namespace lumivo {

// The size of the basic record on the system this is built for (NOTIFYICONDATAA_V1_SIZE): it
// ends after a tip of 64 characters (later forms have 128 and more fields behind it).
inline constexpr size_t kNotifyIconBasicTipLength = 64;
inline constexpr DWORD kNotifyIconBasicSize =
    static_cast<DWORD>(offsetof(NOTIFYICONDATAA, szTip) + kNotifyIconBasicTipLength);

class CWin32TrayIcon final : public ITrayIcon {
  public:
    // Icon id of the record, and its callback message: the first application message plus one.
    static constexpr UINT kIconId = 100;
    static constexpr UINT kCallbackMessage = WM_APP + 1;  // 0x8001

    // owner receives kCallbackMessage; icon is shown with the tip text (cut to 63 characters).
    CWin32TrayIcon(HWND owner, HICON icon, const std::string& tip);

    // The window that receives the callbacks (made after the icon's record, as dialogs are).
    void SetOwner(HWND owner) { m_record.hWnd = owner; }

    bool Add() override;
    void Delete() override;

    // The shell was restarted (the "TaskbarCreated" message reached the owner): a shown icon is
    // added again, since the new shell does not know it.
    void OnShellRestarted();
    // The registered message a restarted shell broadcasts.
    [[nodiscard]] static UINT ShellRestartedMessage();

    [[nodiscard]] bool IsShown() const { return m_bShown; }
    [[nodiscard]] const NOTIFYICONDATAA& Record() const { return m_record; }

  private:
    NOTIFYICONDATAA m_record{};
    bool m_bShown = false;
};

}  // namespace lumivo
