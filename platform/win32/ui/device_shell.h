// The calls only a Pocket PC makes, behind one switch: built with LUMIVO_WINCE they use the
// device shell (aygshell); a desktop build has no such shell and its dialogs are ordinary
// windows, so there they do what a desktop needs instead.
#pragma once

#include <windows.h>

namespace lumivo {

// Start-up: the shell's extra controls on the device; the common controls (the trackbar's
// class among them) everywhere. False when the controls could not be registered.
bool InitPlatformControls();

// A dialog opening: full screen with an OK button in the title bar on the device; on a
// desktop, a close box that sends IDOK, since a desktop window has no title-bar OK.
void PrepareDeviceDialog(HWND dialog);

}  // namespace lumivo
