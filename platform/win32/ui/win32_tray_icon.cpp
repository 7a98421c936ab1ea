#include "platform/win32/ui/win32_tray_icon.h"

#include <algorithm>
#include <cstring>

namespace lumivo {

#ifdef _WIN64
static_assert(kNotifyIconBasicSize == 104, "basic notify-icon record with 8-byte handles");
#else
static_assert(kNotifyIconBasicSize == 88, "basic notify-icon record with 4-byte handles");
#endif
static_assert(kNotifyIconBasicSize == NOTIFYICONDATAA_V1_SIZE);

CWin32TrayIcon::CWin32TrayIcon(HWND owner, HICON icon, const std::string& tip) {
    m_record.cbSize = kNotifyIconBasicSize;
    m_record.hWnd = owner;
    m_record.uID = kIconId;
    m_record.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;  // 7
    m_record.uCallbackMessage = kCallbackMessage;
    m_record.hIcon = icon;
    const size_t length = std::min(tip.size(), kNotifyIconBasicTipLength - 1);
    std::memcpy(m_record.szTip, tip.data(), length);
    m_record.szTip[length] = '\0';
}

bool CWin32TrayIcon::Add() {
    if (m_bShown) return true;
    m_bShown = Shell_NotifyIconA(NIM_ADD, &m_record) != FALSE;
    return m_bShown;
}

void CWin32TrayIcon::Delete() {
    // Also when it was never added: the shell then answers with a failure, which is harmless.
    Shell_NotifyIconA(NIM_DELETE, &m_record);
    m_bShown = false;
}

void CWin32TrayIcon::OnShellRestarted() {
    if (!m_bShown) return;
    // Whatever the old shell left is removed first, so that the add cannot meet a stale icon.
    Delete();
    (void)Add();
}

UINT CWin32TrayIcon::ShellRestartedMessage() {
    static const UINT message = RegisterWindowMessageA("TaskbarCreated");
    return message;
}

}  // namespace lumivo
