#include "platform/x11/virtual_key_map.h"

#include <X11/X.h>
#include <X11/keysym.h>

#include <array>
#include <cstddef>

namespace lumivo {
namespace {

// Virtual-key codes as Windows numbers them (WinUser.h), for the keys that are not letters
// or digits.
struct KeyPair {
    int virtualKey;
    KeySym keysym;
};

constexpr KeyPair kNamedKeys[] = {
    {0x08, XK_BackSpace},
    {0x09, XK_Tab},
    {0x0C, XK_Clear},
    {0x0D, XK_Return},
    {0x10, XK_Shift_L},
    {0x11, XK_Control_L},
    {0x12, XK_Alt_L},
    {0x13, XK_Pause},
    {0x14, XK_Caps_Lock},
    {0x1B, XK_Escape},
    {0x20, XK_space},
    {0x21, XK_Prior},  // Page Up
    {0x22, XK_Next},   // Page Down
    {0x23, XK_End},
    {0x24, XK_Home},
    {0x25, XK_Left},
    {0x26, XK_Up},
    {0x27, XK_Right},
    {0x28, XK_Down},
    {0x2C, XK_Print},
    {0x2D, XK_Insert},
    {0x2E, XK_Delete},
    {0x5B, XK_Super_L},
    {0x5C, XK_Super_R},
    {0x5D, XK_Menu},
    {0x6A, XK_KP_Multiply},
    {0x6B, XK_KP_Add},
    {0x6C, XK_KP_Separator},
    {0x6D, XK_KP_Subtract},
    {0x6E, XK_KP_Decimal},
    {0x6F, XK_KP_Divide},
    {0x90, XK_Num_Lock},
    {0x91, XK_Scroll_Lock},
    {0xA0, XK_Shift_L},
    {0xA1, XK_Shift_R},
    {0xA2, XK_Control_L},
    {0xA3, XK_Control_R},
    {0xA4, XK_Alt_L},
    {0xA5, XK_Alt_R},
    // The punctuation keys of a US layout (VK_OEM_*).
    {0xBA, XK_semicolon},
    {0xBB, XK_equal},
    {0xBC, XK_comma},
    {0xBD, XK_minus},
    {0xBE, XK_period},
    {0xBF, XK_slash},
    {0xC0, XK_grave},
    {0xDB, XK_bracketleft},
    {0xDC, XK_backslash},
    {0xDD, XK_bracketright},
    {0xDE, XK_apostrophe},
};

constexpr std::array<KeySym, 256> BuildTable() {
    std::array<KeySym, 256> table{};                             // NoSymbol is 0
    for (int i = 0; i < 10; ++i) table[0x30 + i] = XK_0 + i;     // '0'..'9'
    for (int i = 0; i < 26; ++i) table[0x41 + i] = XK_a + i;     // 'A'..'Z'
    for (int i = 0; i < 10; ++i) table[0x60 + i] = XK_KP_0 + i;  // VK_NUMPAD0..9
    for (int i = 0; i < 24; ++i) table[0x70 + i] = XK_F1 + i;    // VK_F1..VK_F24
    for (const KeyPair& pair : kNamedKeys) table[pair.virtualKey] = pair.keysym;
    return table;
}

constexpr std::array<KeySym, 256> kTable = BuildTable();

}  // namespace

unsigned long KeysymForVirtualKey(int virtualKey) {
    if (virtualKey < 0 || virtualKey >= static_cast<int>(kTable.size())) return NoSymbol;
    return kTable[static_cast<std::size_t>(virtualKey)];
}

}  // namespace lumivo
