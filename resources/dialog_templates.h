// The one description of both programs' dialogs and string tables. Every toolkit reads these
// tables: the Qt build places widgets from them, the Win32 build turns them into its dialog
// templates. Positions and sizes are in dialog units (a quarter of the font's average character
// width across, an eighth of its height down).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace lumivo {

// Id of a control that nobody addresses (labels); the Win32 value of a static control's id.
inline constexpr int kStaticId = -1;

// Command ids the dialogs give to their OK and Cancel buttons.
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;

enum class ControlKind {
    Label,              // static text, left aligned
    Edit,               // single-line edit box, left aligned
    CheckBox,           // automatic check box
    Slider,             // horizontal trackbar
    PushButton,         // push button
    DefaultPushButton,  // the button that Enter presses
    Icon,               // static icon; text holds the icon resource id in decimal
};

// Flag bits of a control beyond its kind.
namespace ControlFlag {
inline constexpr uint32_t kNone = 0;
inline constexpr uint32_t kReadOnly = 1u << 0;  // edit box that the user cannot change
inline constexpr uint32_t kPassword = 1u << 1;  // edit box that masks its characters
inline constexpr uint32_t kHidden = 1u << 2;    // control that exists but is never shown
inline constexpr uint32_t kNoTicks = 1u << 3;   // slider without tick marks
inline constexpr uint32_t kTabStop = 1u << 4;   // reached by the Tab key
inline constexpr uint32_t kAutoScroll = 1u << 5;  // edit box that scrolls its text sideways
}  // namespace ControlFlag

// Window styles of a dialog, with the Win32 values so that the Windows build can use them as
// they stand.
namespace DialogStyle {
inline constexpr uint32_t kPopup = 0x80000000u;
inline constexpr uint32_t kVisible = 0x10000000u;
inline constexpr uint32_t kCaption = 0x00C00000u;
inline constexpr uint32_t kSystemMenu = 0x00080000u;
inline constexpr uint32_t kMinimizeBox = 0x00020000u;
inline constexpr uint32_t kModalFrame = 0x00000080u;
inline constexpr uint32_t kSetFont = 0x00000040u;
}  // namespace DialogStyle

// Extended window styles (Win32 values).
namespace DialogExStyle {
inline constexpr uint32_t kNone = 0;
inline constexpr uint32_t kAppWindow = 0x00040000u;  // the dialog has a taskbar button
}  // namespace DialogExStyle

struct ControlTemplate {
    int id;            // command or control id, kStaticId for labels
    ControlKind kind;
    const char* text;  // label or button text with its & mnemonic; "" for none
    int x, y;          // top-left corner in dialog units
    int width, height; // in dialog units
    uint32_t flags;    // ControlFlag bits
};

struct DialogTemplate {
    int id;                // template resource id
    const char* caption;
    const char* fontName;  // the Win32 font; other toolkits map it to their dialog font
    int fontPoints;
    int width, height;     // client area in dialog units
    uint32_t style;        // DialogStyle bits
    uint32_t exStyle;      // DialogExStyle bits
    std::span<const ControlTemplate> controls;
};

struct StringEntry {
    int id;
    const char* text;
};

// An icon resource and the file under resources/ that holds its pictures.
struct IconEntry {
    int id;
    const char* pngFile;  // a square PNG, largest size, for toolkits that scale
    const char* icoFile;  // the same pictures as a Windows icon file
};

// The template with the given id in a program's set, or null.
const DialogTemplate* FindDialog(std::span<const DialogTemplate> dialogs, int id);
// The control with the given id (never kStaticId) in a template, or null.
const ControlTemplate* FindControl(const DialogTemplate& dialog, int id);
// The text with the given id in a program's string table, or an empty text.
std::string_view FindString(std::span<const StringEntry> strings, int id);

}  // namespace lumivo
