// The client's dialogs (remote view 102, connect dialog 129), its string table and its icon.
#pragma once

#include <span>

#include "resources/dialog_templates.h"

namespace lumivo {

// Template ids.
inline constexpr int kClientViewDialogId = 102;
inline constexpr int kClientConnectDialogId = 129;
// Icon resource of both dialogs.
inline constexpr int kClientIconId = 128;
// String ids.
inline constexpr int kClientSocketsFailedTextId = 103;  // socket layer start-up failed

// Control ids of the connect dialog.
namespace ConnectControl {
inline constexpr int kAddress = 1001;
inline constexpr int kPort = 1002;
inline constexpr int kPassword = 1003;
inline constexpr int kConnect = 1004;
inline constexpr int kEncrypt = 1005;
inline constexpr int kExit = kIdOk;
inline constexpr int kCancel = kIdCancel;
}  // namespace ConnectControl

std::span<const DialogTemplate> ClientDialogTemplates();
std::span<const StringEntry> ClientStringTable();
std::span<const IconEntry> ClientIcons();

}  // namespace lumivo
