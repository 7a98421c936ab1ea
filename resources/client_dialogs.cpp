#include "resources/client_dialogs.h"

#include <array>
#include <span>

namespace lumivo {
namespace {

using K = ControlKind;
namespace F = ControlFlag;
namespace S = DialogStyle;
namespace C = ConnectControl;

constexpr uint32_t kEditFlags = F::kTabStop | F::kAutoScroll;

constexpr std::array kConnectControls = {
    ControlTemplate{kStaticId, K::Label, "IP:", 7, 12, 10, 8, F::kNone},
    ControlTemplate{C::kAddress, K::Edit, "", 47, 8, 73, 14, kEditFlags},
    ControlTemplate{kStaticId, K::Label, "Port:", 7, 27, 20, 8, F::kNone},
    ControlTemplate{C::kPort, K::Edit, "", 47, 24, 37, 14, kEditFlags},
    ControlTemplate{kStaticId, K::Label, "Password:", 7, 43, 37, 8, F::kNone},
    ControlTemplate{C::kPassword, K::Edit, "", 47, 40, 73, 14, kEditFlags | F::kPassword},
    ControlTemplate{C::kConnect, K::DefaultPushButton, "&Connect", 73, 62, 47, 16, F::kTabStop},
    ControlTemplate{C::kExit, K::PushButton, "E&xit", 73, 80, 47, 16, F::kTabStop},
    ControlTemplate{C::kCancel, K::PushButton, "Cancel", 7, 78, 50, 14, F::kHidden},
    ControlTemplate{C::kEncrypt, K::CheckBox, "&Encrypt", 7, 101, 60, 10, F::kTabStop},
};

constexpr std::array<ControlTemplate, 0> kViewControls = {};

constexpr std::array kDialogs = {
    DialogTemplate{kClientViewDialogId, "Lumivo Mobile", "MS Shell Dlg", 8, 156, 129,
                   S::kPopup | S::kVisible | S::kCaption | S::kSetFont, DialogExStyle::kNone,
                   std::span<const ControlTemplate>(kViewControls)},
    DialogTemplate{
        kClientConnectDialogId, "Lumivo Mobile", "MS Shell Dlg", 8, 138, 118 + 12,
        S::kPopup | S::kVisible | S::kCaption | S::kSystemMenu | S::kModalFrame | S::kSetFont,
        DialogExStyle::kAppWindow, kConnectControls},
};

constexpr std::array kStrings = {
    StringEntry{kClientSocketsFailedTextId, "Windows sockets initialization failed."},
};

constexpr std::array kIcons = {
    IconEntry{kClientIconId, "lumivo.png", "lumivo.ico"},
};

}  // namespace

std::span<const DialogTemplate> ClientDialogTemplates() {
    return kDialogs;
}
std::span<const StringEntry> ClientStringTable() {
    return kStrings;
}
std::span<const IconEntry> ClientIcons() {
    return kIcons;
}

}  // namespace lumivo
