#include "resources/server_dialogs.h"

#include <array>

namespace lumivo {
namespace {

using K = ControlKind;
namespace F = ControlFlag;
namespace S = DialogStyle;
namespace C = ServerControl;
namespace A = ServerAboutControl;

constexpr uint32_t kEditFlags = F::kTabStop | F::kAutoScroll;
constexpr uint32_t kReadOnlyFlags = F::kReadOnly | F::kAutoScroll;

constexpr std::array kMainControls = {
    ControlTemplate{kStaticId, K::Label, "Block size:", 7, 9, 44, 8, F::kNone},
    ControlTemplate{C::kBlockSize, K::Edit, "", 64, 7, 21, 12, kEditFlags},
    ControlTemplate{kStaticId, K::Label, "pixels", 89, 9, 42, 8, F::kNone},
    ControlTemplate{kStaticId, K::Label, "Frame interval:", 7, 23, 50, 8, F::kNone},
    ControlTemplate{C::kFrameInterval, K::Edit, "", 64, 21, 21, 12, kEditFlags},
    ControlTemplate{kStaticId, K::Label, "milliseconds", 89, 23, 42, 8, F::kNone},
    ControlTemplate{kStaticId, K::Label, "Maximum blocks sent per frame:", 7, 37, 104, 8, F::kNone},
    ControlTemplate{C::kMaxBlocksPerFrame, K::Edit, "", 113, 35, 21, 12, kEditFlags},
    ControlTemplate{C::kUseJpeg, K::CheckBox, "&Use JPEG compression instead of PNG", 7, 51, 141, 8,
                    F::kTabStop},
    ControlTemplate{kStaticId, K::Label, "JPEG compression quality (from lowest to highest):", 7,
                    62, 163, 8, F::kNone},
    ControlTemplate{C::kJpegQuality, K::Slider, "", 7, 73, 163, 9, F::kNoTicks | F::kTabStop},
    ControlTemplate{kStaticId, K::Label, "Port:", 7, 88, 23, 8, F::kNone},
    ControlTemplate{C::kPort, K::Edit, "", 48, 86, 38, 12, kEditFlags},
    ControlTemplate{kStaticId, K::Label, "Password:", 7, 102, 35, 8, F::kNone},
    ControlTemplate{C::kPassword, K::Edit, "", 48, 100, 72, 12, kEditFlags | F::kPassword},
    ControlTemplate{C::kTrayIcon, K::CheckBox, "&Enable system tray icon", 80, 114, 90, 9,
                    F::kTabStop},
    ControlTemplate{kStaticId, K::Label, "Data rate:", 129, 91, 35, 8, F::kNone},
    ControlTemplate{C::kDataRate, K::Edit, "", 129, 100, 21, 12, kReadOnlyFlags},
    ControlTemplate{kStaticId, K::Label, "kB/s", 152, 103, 14, 8, F::kNone},
    ControlTemplate{kStaticId, K::Label, "Status:", 7, 118, 43, 8, F::kNone},
    ControlTemplate{C::kStatus, K::Edit, "", 7, 128, 163, 13, kReadOnlyFlags},
    ControlTemplate{C::kPhoneAddress, K::Label, "", 7, 145, 163, 8, F::kNone},
    ControlTemplate{C::kApply, K::DefaultPushButton, "&Apply", 132, 7, 38, 12, F::kTabStop},
    ControlTemplate{C::kExit, K::PushButton, "E&xit", 132, 20, 38, 12, F::kTabStop},
    ControlTemplate{C::kCancel, K::PushButton, "Cancel", 82, 77, 50, 16, F::kHidden},
};

constexpr std::array kAboutControls = {
    ControlTemplate{A::kIcon, K::Icon, "128", 11, 17, 20, 20, F::kNone},
    ControlTemplate{A::kVersion, K::Label, "Lumivo v1.1", 40, 10, 119, 8, F::kNone},
    ControlTemplate{A::kDescription, K::Label,
                    "Shows this desktop on a handheld device over the network.", 40, 25, 130, 18,
                    F::kNone},
    ControlTemplate{A::kOk, K::DefaultPushButton, "OK", 178, 7, 50, 16, F::kTabStop},
    ControlTemplate{A::kCredits, K::Label,
                    "Uses the RSA Data Security, Inc. MD5 Message-Digest Algorithm (RFC 1321 "
                    "reference code), zlib/libpng and jpeglib.",
                    7, 46, 221, 17, F::kNone},
};

constexpr std::array kDialogs = {
    DialogTemplate{kServerAboutDialogId, "About Lumivo", "MS Shell Dlg", 8, 235, 70,
                   S::kPopup | S::kCaption | S::kSystemMenu | S::kModalFrame | S::kSetFont,
                   DialogExStyle::kNone, kAboutControls},
    DialogTemplate{kServerMainDialogId, "Lumivo Server", "MS Shell Dlg", 8, 177, 158,
                   S::kPopup | S::kVisible | S::kCaption | S::kSystemMenu | S::kMinimizeBox |
                       S::kModalFrame | S::kSetFont,
                   DialogExStyle::kAppWindow, kMainControls},
};

constexpr std::array kStrings = {
    StringEntry{kServerAboutMenuTextId, "&About Lumivo Server..."},
    StringEntry{kServerSocketsFailedTextId, "Windows sockets initialization failed."},
};

constexpr std::array kIcons = {
    IconEntry{kServerIconId, "lumivo.png", "lumivo.ico"},
};

}  // namespace

std::span<const DialogTemplate> ServerDialogTemplates() {
    return kDialogs;
}
std::span<const StringEntry> ServerStringTable() {
    return kStrings;
}
std::span<const IconEntry> ServerIcons() {
    return kIcons;
}

}  // namespace lumivo
