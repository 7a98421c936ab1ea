#include "platform/wayland/virtual_keymap.h"

#include <xkbcommon/xkbcommon.h>

#include <cstdio>

#include "platform/x11/virtual_key_map.h"

namespace lumivo {
namespace {

// XKB key codes start at 8 (the X protocol's lowest), Wayland key codes at 0.
constexpr uint32_t kKeycodeOffset = 8;
constexpr int kLastVirtualKey = 255 - static_cast<int>(kKeycodeOffset);

struct ShiftPair {
    xkb_keysym_t base;
    xkb_keysym_t shifted;
};

// What Shift gives on the US keys that are not letters.
constexpr ShiftPair kShifted[] = {
    {XKB_KEY_1, XKB_KEY_exclam},
    {XKB_KEY_2, XKB_KEY_at},
    {XKB_KEY_3, XKB_KEY_numbersign},
    {XKB_KEY_4, XKB_KEY_dollar},
    {XKB_KEY_5, XKB_KEY_percent},
    {XKB_KEY_6, XKB_KEY_asciicircum},
    {XKB_KEY_7, XKB_KEY_ampersand},
    {XKB_KEY_8, XKB_KEY_asterisk},
    {XKB_KEY_9, XKB_KEY_parenleft},
    {XKB_KEY_0, XKB_KEY_parenright},
    {XKB_KEY_semicolon, XKB_KEY_colon},
    {XKB_KEY_equal, XKB_KEY_plus},
    {XKB_KEY_comma, XKB_KEY_less},
    {XKB_KEY_minus, XKB_KEY_underscore},
    {XKB_KEY_period, XKB_KEY_greater},
    {XKB_KEY_slash, XKB_KEY_question},
    {XKB_KEY_grave, XKB_KEY_asciitilde},
    {XKB_KEY_bracketleft, XKB_KEY_braceleft},
    {XKB_KEY_backslash, XKB_KEY_bar},
    {XKB_KEY_bracketright, XKB_KEY_braceright},
    {XKB_KEY_apostrophe, XKB_KEY_quotedbl},
};

// The modifier each modifier keysym sets while held, or Lock toggles.
struct ModifierKey {
    xkb_keysym_t keysym;
    const char* modifier;
    bool locks;
};
constexpr ModifierKey kModifiers[] = {
    {XKB_KEY_Shift_L, "Shift", false},     {XKB_KEY_Shift_R, "Shift", false},
    {XKB_KEY_Control_L, "Control", false}, {XKB_KEY_Control_R, "Control", false},
    {XKB_KEY_Alt_L, "Mod1", false},        {XKB_KEY_Alt_R, "Mod1", false},
    {XKB_KEY_Super_L, "Mod4", false},      {XKB_KEY_Super_R, "Mod4", false},
    {XKB_KEY_Caps_Lock, "Lock", true},
};

std::string KeysymName(xkb_keysym_t keysym) {
    char name[64];
    const int length = xkb_keysym_get_name(keysym, name, sizeof name);
    return length > 0 ? std::string(name) : std::string();
}

std::string KeyName(int virtualKey) {
    char name[8];
    std::snprintf(name, sizeof name, "<V%03d>", virtualKey);
    return name;
}

// The symbols of one key: its type and levels.
std::string SymbolsLine(int virtualKey, xkb_keysym_t keysym) {
    const std::string base = KeysymName(keysym);
    std::string type = "ONE_LEVEL";
    std::string levels = base;
    if (keysym >= XKB_KEY_a && keysym <= XKB_KEY_z) {
        type = "ALPHABETIC";
        levels += ", " + KeysymName(keysym - XKB_KEY_a + XKB_KEY_A);
    } else {
        for (const ShiftPair& pair : kShifted) {
            if (pair.base != keysym) continue;
            type = "TWO_LEVEL";
            levels += ", " + KeysymName(pair.shifted);
        }
    }
    return "    key " + KeyName(virtualKey) + " { type = \"" + type + "\", [ " + levels + " ] };\n";
}

}  // namespace

uint32_t VirtualKeymapKeycode(int virtualKey) {
    if (virtualKey <= 0 || virtualKey > kLastVirtualKey) return 0;
    if (KeysymForVirtualKey(virtualKey) == 0) return 0;
    return static_cast<uint32_t>(virtualKey) + kKeycodeOffset;
}

std::string VirtualKeymapText() {
    std::string keycodes;
    std::string symbols;
    for (int vk = 1; vk <= kLastVirtualKey; ++vk) {
        const uint32_t keycode = VirtualKeymapKeycode(vk);
        if (keycode == 0) continue;
        keycodes += "    " + KeyName(vk) + " = " + std::to_string(keycode) + ";\n";
        symbols += SymbolsLine(vk, static_cast<xkb_keysym_t>(KeysymForVirtualKey(vk)));
    }
    std::string compat;
    for (const ModifierKey& m : kModifiers) {
        compat += "    interpret " + KeysymName(m.keysym) +
                  " { action = " + (m.locks ? "LockMods" : "SetMods") +
                  "(modifiers = " + m.modifier + "); };\n";
        symbols +=
            "    modifier_map " + std::string(m.modifier) + " { " + KeysymName(m.keysym) + " };\n";
    }
    return "xkb_keymap {\n"
           "  xkb_keycodes \"lumivo\" {\n"
           "    minimum = 8;\n"
           "    maximum = 255;\n" +
           keycodes +
           "  };\n"
           "  xkb_types \"lumivo\" {\n"
           "    type \"ONE_LEVEL\" { modifiers = none; level_name[Level1] = \"Any\"; };\n"
           "    type \"TWO_LEVEL\" { modifiers = Shift; map[Shift] = Level2;\n"
           "      level_name[Level1] = \"Base\"; level_name[Level2] = \"Shift\"; };\n"
           "    type \"ALPHABETIC\" { modifiers = Shift+Lock; map[Shift] = Level2;\n"
           "      map[Lock] = Level2; level_name[Level1] = \"Base\"; level_name[Level2] = "
           "\"Caps\"; };\n"
           "  };\n"
           "  xkb_compat \"lumivo\" {\n" +
           compat +
           "  };\n"
           "  xkb_symbols \"lumivo\" {\n" +
           symbols +
           "  };\n"
           "};\n";
}

}  // namespace lumivo
