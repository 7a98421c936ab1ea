#include "platform/win32/ui/win32_dialog.h"

#include <commctrl.h>

#include <algorithm>
#include <string>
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
    // The dialog manager has shown a template with WS_VISIBLE; one without is shown by the run.
    m_bShowOnRun = !IsWindowVisible(hWnd);
    return true;
}

void CWin32Dialog::WidenClippedTexts() {
    m_widened.clear();
    const HFONT font = reinterpret_cast<HFONT>(SendMessageA(m_hWnd, WM_GETFONT, 0, 0));
    const HDC dc = GetDC(m_hWnd);
    const HGDIOBJ oldFont = font != nullptr ? SelectObject(dc, font) : nullptr;
    TEXTMETRICA metrics{};
    GetTextMetricsA(dc, &metrics);
    const int lineHeight = metrics.tmHeight;
    RECT margin{7, 0, 0, 0};  // the templates' margin on the right, in dialog units
    MapDialogRect(m_hWnd, &margin);
    RECT client;
    GetClientRect(m_hWnd, &client);
    int dialogWidth = client.right;
    for (HWND child = GetWindow(m_hWnd, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        char className[32] = {};
        GetClassNameA(child, className, sizeof className);
        const LONG style = GetWindowLongA(child, GWL_STYLE);
        int extra = 0;  // room the control takes beside its text
        if (lstrcmpiA(className, "Static") == 0) {
            if ((style & SS_TYPEMASK) != SS_LEFT) continue;
        } else if (lstrcmpiA(className, "Button") == 0) {
            const LONG type = style & BS_TYPEMASK;
            if (type == BS_AUTOCHECKBOX || type == BS_CHECKBOX) {
                extra = GetSystemMetrics(SM_CXMENUCHECK) + metrics.tmAveCharWidth;
            } else {
                extra = 2 * metrics.tmAveCharWidth;
            }
        } else {
            continue;
        }
        RECT rect;
        GetWindowRect(child, &rect);
        MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&rect), 2);
        // Texts given two lines or more are meant to wrap.
        if (rect.bottom - rect.top >= 2 * lineHeight) continue;
        char text[512] = {};
        GetWindowTextA(child, text, sizeof text);
        if (text[0] == '\0') continue;
        RECT needed{0, 0, 0, 0};
        DrawTextA(dc, text, -1, &needed, DT_CALCRECT | DT_SINGLELINE);
        const int width = rect.right - rect.left;
        const int neededWidth = needed.right + extra;
        if (neededWidth <= width) continue;
        SetWindowPos(child, nullptr, 0, 0, neededWidth, rect.bottom - rect.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        m_widened.push_back(Widening{GetDlgCtrlID(child), text, width, neededWidth});
        if ((style & WS_VISIBLE) != 0) {
            dialogWidth = std::max<int>(dialogWidth, rect.left + neededWidth + margin.left);
        }
    }
    if (oldFont != nullptr) SelectObject(dc, oldFont);
    ReleaseDC(m_hWnd, dc);
    if (dialogWidth > client.right) {
        RECT frame{0, 0, dialogWidth, client.bottom};
        AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongA(m_hWnd, GWL_STYLE)), FALSE,
                           static_cast<DWORD>(GetWindowLongA(m_hWnd, GWL_EXSTYLE)));
        SetWindowPos(m_hWnd, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void CWin32Dialog::CentreOverOwner(HWND owner) {
    // A template placed at (0, 0) is centred over its owner, or the screen without one, as
    // framework dialogs are.
    RECT window;
    RECT area;
    GetWindowRect(m_hWnd, &window);
    if (owner != nullptr && IsWindowVisible(owner) && !IsIconic(owner)) {
        GetWindowRect(owner, &area);
    } else {
        SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
    }
    const int width = window.right - window.left;
    const int height = window.bottom - window.top;
    const int x = std::max<int>(area.left, area.left + (area.right - area.left - width) / 2);
    const int y = std::max<int>(area.top, area.top + (area.bottom - area.top - height) / 2);
    SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR CWin32Dialog::RunModal() {
    if (m_hWnd == nullptr) return IDCANCEL;
    const HWND owner = GetWindow(m_hWnd, GW_OWNER);
    const bool ownerWasEnabled = owner != nullptr && IsWindowEnabled(owner);
    if (ownerWasEnabled) EnableWindow(owner, FALSE);
    if (m_bShowOnRun && !m_bEnded) ShowWindow(m_hWnd, SW_SHOWNORMAL);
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
        self->WidenClippedTexts();
        self->CentreOverOwner(GetWindow(hWnd, GW_OWNER));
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
        // These few messages take the procedure's own return value as their answer.
        switch (message) {
            case WM_QUERYDRAGICON:
            case WM_COMPAREITEM:
            case WM_VKEYTOITEM:
            case WM_CHARTOITEM:
            case WM_CTLCOLORMSGBOX:
            case WM_CTLCOLOREDIT:
            case WM_CTLCOLORLISTBOX:
            case WM_CTLCOLORBTN:
            case WM_CTLCOLORDLG:
            case WM_CTLCOLORSCROLLBAR:
            case WM_CTLCOLORSTATIC:
                return result;
            default:
                break;
        }
        // A dialog procedure hands results other than TRUE/FALSE through DWLP_MSGRESULT.
        SetWindowLongPtrA(m_hWnd, DWLP_MSGRESULT, result);
        return TRUE;
    }
    return FALSE;
}

// Control texts are UTF-8 on every platform (a typed password has the same bytes whichever
// dialog it was typed into); the controls hold UTF-16, so the texts go through the wide calls.
void CWin32Dialog::SetItemText(int id, const std::string& text) {
    if (m_hWnd == nullptr || GetDlgItem(m_hWnd, id) == nullptr) return;
    std::wstring wide;
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    if (length > 0) {
        wide.resize(static_cast<size_t>(length));
        MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
    }
    SetDlgItemTextW(m_hWnd, id, wide.c_str());
}

std::string CWin32Dialog::GetItemText(int id) {
    const HWND item = m_hWnd == nullptr ? nullptr : GetDlgItem(m_hWnd, id);
    if (item == nullptr) return {};
    const int length = GetWindowTextLengthW(item);
    if (length <= 0) return {};
    std::vector<wchar_t> wide(static_cast<size_t>(length) + 1, L'\0');
    const int got = GetWindowTextW(item, wide.data(), length + 1);
    if (got <= 0) return {};
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), got, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return {};
    std::string text(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), got, text.data(), size, nullptr, nullptr);
    return text;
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
