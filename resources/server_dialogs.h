// The server's dialogs (About box 100, main window 102), its string table and its icon.
#pragma once

#include <span>

#include "resources/dialog_templates.h"

namespace lumivo {

// Template ids.
inline constexpr int kServerAboutDialogId = 100;
inline constexpr int kServerMainDialogId = 102;
// Icon resource of both the window and the tray.
inline constexpr int kServerIconId = 128;
// String ids.
inline constexpr int kServerAboutMenuTextId = 101;      // the About entry of the window's menu
inline constexpr int kServerSocketsFailedTextId = 103;  // socket layer start-up failed

// Control ids of the main window.
namespace ServerControl {
inline constexpr int kApply = 3;
inline constexpr int kExit = kIdOk;
inline constexpr int kCancel = kIdCancel;
inline constexpr int kDataRate = 1000;
inline constexpr int kUseJpeg = 1003;
inline constexpr int kJpegQuality = 1004;
inline constexpr int kBlockSize = 1007;
inline constexpr int kFrameInterval = 1008;
inline constexpr int kPort = 1009;
inline constexpr int kPassword = 1010;
inline constexpr int kTrayIcon = 1011;
inline constexpr int kStatus = 1012;
inline constexpr int kMaxBlocksPerFrame = 1013;
inline constexpr int kPhoneAddress = 1014;  // where a phone's browser finds the server
}  // namespace ServerControl

// Control ids of the About box.
namespace ServerAboutControl {
inline constexpr int kOk = kIdOk;
inline constexpr int kIcon = 1100;
inline constexpr int kVersion = 1101;
inline constexpr int kDescription = 1102;
inline constexpr int kCredits = 1103;
}  // namespace ServerAboutControl

std::span<const DialogTemplate> ServerDialogTemplates();
std::span<const StringEntry> ServerStringTable();
std::span<const IconEntry> ServerIcons();

}  // namespace lumivo
