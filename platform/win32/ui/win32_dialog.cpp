#include "platform/win32/ui/win32_dialog.h"

#include <commctrl.h>

#include <vector>

namespace lumivo {

CWin32Dialog::CWin32Dialog(HINSTANCE instance, int templateId)
    : m_hInstance(instance), m_nTemplateId(templateId) {}

CWin32Dialog::~CWin32Dialog() {
    Destroy();
}

bool CWin32Dialog::Create(HWND owner) {
    if (m_hWnd != nullptr) return true;
    m_bEnded = false;
    m_nResult = IDCANCEL;
    // The procedure learns its object from the WM_INITDIALOG parameter.
    const HWND hWnd = CreateDialogParamA(m_hInstance, MAKEINTRESOURCEA(m_nTemplateId), owner,
                                         &CWin32Dialog::DialogProc, reinterpret_cast<LPARAM>(this));
    if (hWnd == nullptr) return false;
    m_hWnd = hWnd;
    return true;
}

INT_PTR CWin32Dialog::RunModal() {
    if (m_hWnd == nullptr) return IDCANCEL;
    const HWND owner = GetWindow(m_hWnd, GW_OWNER);
    const bool ownerWasEnabled = owner != nullptr && IsWindowEnabled(owner);
    if (ownerWasEnabled) EnableWindow(owner, FALSE);
    MSG message;
    while (!m_bEnded) {
        const BOOL got = GetMessageA(&message, nullptr, 0, 0);
        if (got == 0 || got == -1) {
            // The program is being ended: leave the run and let the outer loop see the quit.
            if (got == 0) PostQuitMessage(static_cast<int>(message.wParam));
            m_nResult = IDCANCEL;
            break;
        }
        const bool ours = message.hwnd == m_hWnd || IsChild(m_hWnd, message.hwnd);
        if (ours && m_preTranslate && m_preTranslate(message)) continue;
        if (ours && IsDialogMessageA(m_hWnd, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    // The owner is enabled again before this window goes, so that it gets the activation back.
    if (ownerWasEnabled) EnableWindow(owner, TRUE);
    Destroy();
    return m_nResult;
}

void CWin32Dialog::End(INT_PTR result) {
    if (m_bEnded) return;
    m_bEnded = true;
    m_nResult = result;
    // Wakes the modal loop, which may be waiting in GetMessage.
    if (m_hWnd != nullptr) PostMessageA(m_hWnd, WM_NULL, 0, 0);
}

void CWin32Dialog::Destroy() {
    if (m_hWnd == nullptr) return;
    const HWND hWnd = m_hWnd;
    m_hWnd = nullptr;
    SetWindowLongPtrA(hWnd, DWLP_USER, 0);
    DestroyWindow(hWnd);
}

INT_PTR CALLBACK CWin32Dialog::DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* self = reinterpret_cast<CWin32Dialog*>(lParam);
        SetWindowLongPtrA(hWnd, DWLP_USER, lParam);
        self->m_hWnd = hWnd;
        if (self->m_init) self->m_init();
        return TRUE;  // the default focus is to be set
    }
    auto* self = reinterpret_cast<CWin32Dialog*>(GetWindowLongPtrA(hWnd, DWLP_USER));
    if (self == nullptr) return FALSE;
    return self->OnMessage(message, wParam, lParam);
}

INT_PTR CWin32Dialog::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    // Commands are clicks, menu items and accelerators; other notifications of the controls
    // (an edit box's focus and change) go to the hook.
    if (message == WM_COMMAND && HIWORD(wParam) <= 1) {
        const int id = LOWORD(wParam);
        if (m_command && m_command(id)) return TRUE;
        if (id == IDOK || id == IDCANCEL) {
            End(id);
            return TRUE;
        }
        return FALSE;
    }
    INT_PTR result = 0;
    if (m_hook && m_hook(message, wParam, lParam, result)) {
        // A dialog procedure hands results other than TRUE/FALSE through DWLP_MSGRESULT.
        SetWindowLongPtrA(m_hWnd, DWLP_MSGRESULT, result);
        return TRUE;
    }
    return FALSE;
}

void CWin32Dialog::SetItemText(int id, const std::string& text) {
    if (m_hWnd == nullptr || GetDlgItem(m_hWnd, id) == nullptr) return;
    SetDlgItemTextA(m_hWnd, id, text.c_str());
}

std::string CWin32Dialog::GetItemText(int id) {
    const HWND item = m_hWnd == nullptr ? nullptr : GetDlgItem(m_hWnd, id);
    if (item == nullptr) return {};
    const int length = GetWindowTextLengthA(item);
    if (length <= 0) return {};
    std::vector<char> text(static_cast<size_t>(length) + 1, '\0');
    const int got = GetWindowTextA(item, text.data(), length + 1);
    return std::string(text.data(), got > 0 ? static_cast<size_t>(got) : 0);
}

void CWin32Dialog::CheckButton(int id, bool checked) {
    if (m_hWnd == nullptr || GetDlgItem(m_hWnd, id) == nullptr) return;
    CheckDlgButton(m_hWnd, id, checked ? BST_CHECKED : BST_UNCHECKED);
}

bool CWin32Dialog::IsButtonChecked(int id) {
    if (m_hWnd == nullptr || GetDlgItem(m_hWnd, id) == nullptr) return false;
    return IsDlgButtonChecked(m_hWnd, id) == BST_CHECKED;
}

void CWin32Dialog::SetSliderRange(int id, int minimum, int maximum) {
    if (m_hWnd == nullptr || GetDlgItem(m_hWnd, id) == nullptr) return;
    SendDlgItemMessageA(m_hWnd, id, TBM_SETRANGE, TRUE, MAKELPARAM(minimum, maximum));
}

void CWin32Dialog::SetSliderPos(int id, int position) {
    if (m_hWnd == nullptr || GetDlgItem(m_hWnd, id) == nullptr) return;
    // The trackbar brings the position into its range itself.
    SendDlgItemMessageA(m_hWnd, id, TBM_SETPOS, TRUE, position);
}

int CWin32Dialog::GetSliderPos(int id) {
    if (m_hWnd == nullptr || GetDlgItem(m_hWnd, id) == nullptr) return 0;
    return static_cast<int>(SendDlgItemMessageA(m_hWnd, id, TBM_GETPOS, 0, 0));
}

}  // namespace lumivo
