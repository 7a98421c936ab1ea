#include "platform/win32/ui/device_shell.h"

#include <commctrl.h>

#ifdef LUMIVO_WINCE
#include <aygshell.h>
#endif

namespace lumivo {

bool InitPlatformControls() {
#ifdef LUMIVO_WINCE
    SHInitExtraControls();
#endif
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof controls;
    controls.dwICC = ICC_BAR_CLASSES | ICC_STANDARD_CLASSES;
    return InitCommonControlsEx(&controls) != FALSE;
}

void PrepareDeviceDialog(HWND dialog) {
#ifdef LUMIVO_WINCE
    SHINITDLGINFO info{};
    info.dwMask = SHIDIM_FLAGS;
    info.dwFlags = SHIDIF_DONEBUTTON | SHIDIF_SIPDOWN | SHIDIF_SIZEDLGFULLSCREEN;
    info.hDlg = dialog;
    SHInitDialog(&info);
#else
    // The close box of a dialog sends IDCANCEL, which ends it as OK would.
    const LONG_PTR style = GetWindowLongPtrA(dialog, GWL_STYLE);
    if ((style & WS_SYSMENU) == 0) {
        SetWindowLongPtrA(dialog, GWL_STYLE, style | WS_SYSMENU);
        SetWindowPos(dialog, nullptr, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
    }
#endif
}

}  // namespace lumivo
