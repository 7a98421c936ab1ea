#include "platform/qt/qt_key_map.h"

#include <Qt>
#include <iterator>

namespace lumivo {

namespace {

struct KeyPair {
    int qtKey;
    uint32_t virtualKey;
};

// Virtual-key codes of the US layout's punctuation keys.
constexpr uint32_t kVkOem1 = 0xBA;       // ; :
constexpr uint32_t kVkOemPlus = 0xBB;    // = +
constexpr uint32_t kVkOemComma = 0xBC;   // , <
constexpr uint32_t kVkOemMinus = 0xBD;   // - _
constexpr uint32_t kVkOemPeriod = 0xBE;  // . >
constexpr uint32_t kVkOem2 = 0xBF;       // / ?
constexpr uint32_t kVkOem3 = 0xC0;       // ` ~
constexpr uint32_t kVkOem4 = 0xDB;       // [ {
constexpr uint32_t kVkOem5 = 0xDC;       // \ |
constexpr uint32_t kVkOem6 = 0xDD;       // ] }
constexpr uint32_t kVkOem7 = 0xDE;       // ' "

constexpr uint32_t kVkNumpad0 = 0x60;
constexpr uint32_t kVkF1 = 0x70;

constexpr KeyPair kMainKeys[] = {
    {Qt::Key_Backspace, 0x08},
    {Qt::Key_Tab, 0x09},
    {Qt::Key_Backtab, 0x09},  // Shift+Tab
    {Qt::Key_Clear, 0x0C},
    {Qt::Key_Return, 0x0D},
    {Qt::Key_Enter, 0x0D},
    {Qt::Key_Shift, 0x10},
    {Qt::Key_Control, 0x11},
    {Qt::Key_Alt, 0x12},
    {Qt::Key_Pause, 0x13},
    {Qt::Key_CapsLock, 0x14},
    {Qt::Key_Escape, 0x1B},
    {Qt::Key_Space, 0x20},
    {Qt::Key_PageUp, 0x21},
    {Qt::Key_PageDown, 0x22},
    {Qt::Key_End, 0x23},
    {Qt::Key_Home, 0x24},
    {Qt::Key_Left, 0x25},
    {Qt::Key_Up, 0x26},
    {Qt::Key_Right, 0x27},
    {Qt::Key_Down, 0x28},
    {Qt::Key_Select, 0x29},
    {Qt::Key_Printer, 0x2A},
    {Qt::Key_Execute, 0x2B},
    {Qt::Key_Print, 0x2C},
    {Qt::Key_Insert, 0x2D},
    {Qt::Key_Delete, 0x2E},
    {Qt::Key_Help, 0x2F},
    {Qt::Key_Meta, 0x5B},  // the Windows keys
    {Qt::Key_Super_L, 0x5B},
    {Qt::Key_Super_R, 0x5C},
    {Qt::Key_Menu, 0x5D},
    {Qt::Key_Sleep, 0x5F},
    {Qt::Key_NumLock, 0x90},
    {Qt::Key_ScrollLock, 0x91},
    // Shifted digits
    {Qt::Key_ParenRight, '0'},
    {Qt::Key_Exclam, '1'},
    {Qt::Key_At, '2'},
    {Qt::Key_NumberSign, '3'},
    {Qt::Key_Dollar, '4'},
    {Qt::Key_Percent, '5'},
    {Qt::Key_AsciiCircum, '6'},
    {Qt::Key_Ampersand, '7'},
    {Qt::Key_Asterisk, '8'},
    {Qt::Key_ParenLeft, '9'},
    // Punctuation, both levels
    {Qt::Key_Semicolon, kVkOem1},
    {Qt::Key_Colon, kVkOem1},
    {Qt::Key_Equal, kVkOemPlus},
    {Qt::Key_Plus, kVkOemPlus},
    {Qt::Key_Comma, kVkOemComma},
    {Qt::Key_Less, kVkOemComma},
    {Qt::Key_Minus, kVkOemMinus},
    {Qt::Key_Underscore, kVkOemMinus},
    {Qt::Key_Period, kVkOemPeriod},
    {Qt::Key_Greater, kVkOemPeriod},
    {Qt::Key_Slash, kVkOem2},
    {Qt::Key_Question, kVkOem2},
    {Qt::Key_QuoteLeft, kVkOem3},
    {Qt::Key_AsciiTilde, kVkOem3},
    {Qt::Key_BracketLeft, kVkOem4},
    {Qt::Key_BraceLeft, kVkOem4},
    {Qt::Key_Backslash, kVkOem5},
    {Qt::Key_Bar, kVkOem5},
    {Qt::Key_BracketRight, kVkOem6},
    {Qt::Key_BraceRight, kVkOem6},
    {Qt::Key_Apostrophe, kVkOem7},
    {Qt::Key_QuoteDbl, kVkOem7},
};

// Keypad keys whose code differs from the main block's; the rest (arrows, Home, Enter, ...)
// have the same code on both.
constexpr KeyPair kKeypadKeys[] = {
    {Qt::Key_Asterisk, 0x6A},  // multiply
    {Qt::Key_Plus, 0x6B},      // add
    {Qt::Key_Minus, 0x6D},     // subtract
    {Qt::Key_Period, 0x6E},    // decimal
    {Qt::Key_Comma, 0x6E},     // decimal on layouts with a decimal comma
    {Qt::Key_Slash, 0x6F},     // divide
};

uint32_t Find(const KeyPair* begin, const KeyPair* end, int qtKey) {
    for (const KeyPair* p = begin; p != end; ++p) {
        if (p->qtKey == qtKey) return p->virtualKey;
    }
    return 0;
}

}  // namespace

uint32_t VirtualKeyFromQtKey(int qtKey, bool keypad) {
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) {
        const auto digit = static_cast<uint32_t>(qtKey - Qt::Key_0);
        return keypad ? kVkNumpad0 + digit : '0' + digit;
    }
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) {
        return 'A' + static_cast<uint32_t>(qtKey - Qt::Key_A);
    }
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F20) {
        return kVkF1 + static_cast<uint32_t>(qtKey - Qt::Key_F1);
    }
    if (keypad) {
        if (const uint32_t vk = Find(std::begin(kKeypadKeys), std::end(kKeypadKeys), qtKey)) {
            return vk;
        }
    }
    return Find(std::begin(kMainKeys), std::end(kMainKeys), qtKey);
}

}  // namespace lumivo
