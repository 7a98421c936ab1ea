// The Qt key to virtual-key map: every printable character of a US keyboard reaches a code,
// both characters of one key reach the same code, and the special keys have their own.
#include <gtest/gtest.h>

#include <Qt>
#include <set>

#include "platform/qt/qt_key_map.h"

namespace lumivo {
namespace {

TEST(QtKeyMap, EveryPrintableCharacterOfTheUsLayoutHasACode) {
    // Qt's key codes of printable Latin-1 characters are the characters themselves (letters in
    // capitals).
    for (int c = 0x20; c <= 0x7E; ++c) {
        const int qtKey = (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c;
        EXPECT_NE(VirtualKeyFromQtKey(qtKey, false), 0u) << "character " << char(c);
    }
}

TEST(QtKeyMap, BothCharactersOfAKeyShareItsCode) {
    // Unshifted and shifted character of each US key, and the key's code.
    const struct {
        char plain, shifted;
        uint32_t vk;
    } keys[] = {
        {'`', '~', 0xC0}, {'1', '!', '1'},  {'2', '@', '2'},  {'3', '#', '3'},  {'4', '$', '4'},
        {'5', '%', '5'},  {'6', '^', '6'},  {'7', '&', '7'},  {'8', '*', '8'},  {'9', '(', '9'},
        {'0', ')', '0'},  {'-', '_', 0xBD}, {'=', '+', 0xBB}, {'[', '{', 0xDB}, {']', '}', 0xDD},
        {'\\', '|', 0xDC}, {';', ':', 0xBA}, {'\'', '"', 0xDE}, {',', '<', 0xBC},
        {'.', '>', 0xBE}, {'/', '?', 0xBF},
    };
    std::set<uint32_t> codes;
    for (const auto& k : keys) {
        EXPECT_EQ(VirtualKeyFromQtKey(k.plain, false), k.vk) << k.plain;
        EXPECT_EQ(VirtualKeyFromQtKey(k.shifted, false), k.vk) << k.shifted;
        codes.insert(k.vk);
    }
    EXPECT_EQ(codes.size(), std::size(keys));  // no two keys share a code
}

TEST(QtKeyMap, SpecialAndKeypadKeys) {
    const struct {
        int qtKey;
        bool keypad;
        uint32_t vk;
    } cases[] = {
        {Qt::Key_A, false, 'A'},          {Qt::Key_Z, false, 'Z'},
        {Qt::Key_Return, false, 13},      {Qt::Key_Enter, true, 13},
        {Qt::Key_Backspace, false, 8},    {Qt::Key_Tab, false, 9},
        {Qt::Key_Backtab, false, 9},      {Qt::Key_Escape, false, 27},
        {Qt::Key_Space, false, 32},       {Qt::Key_Left, false, 37},
        {Qt::Key_Up, true, 38},           {Qt::Key_Right, false, 39},
        {Qt::Key_Down, true, 40},         {Qt::Key_Home, false, 36},
        {Qt::Key_End, false, 35},         {Qt::Key_PageUp, false, 33},
        {Qt::Key_PageDown, false, 34},    {Qt::Key_Insert, false, 45},
        {Qt::Key_Delete, true, 46},       {Qt::Key_F1, false, 112},
        {Qt::Key_F12, false, 123},        {Qt::Key_F20, false, 131},
        {Qt::Key_F21, false, 0},          {Qt::Key_F23, false, 0},  // the D-pad's codes
        {Qt::Key_Shift, false, 16},       {Qt::Key_Control, false, 17},
        {Qt::Key_Alt, false, 18},         {Qt::Key_Super_L, false, 91},
        {Qt::Key_Super_R, false, 92},     {Qt::Key_Meta, false, 91},
        {Qt::Key_Menu, false, 93},        {Qt::Key_CapsLock, false, 20},
        {Qt::Key_Clear, true, 12},        {Qt::Key_0, true, 0x60},
        {Qt::Key_5, true, 0x65},          {Qt::Key_9, true, 0x69},
        {Qt::Key_Asterisk, true, 0x6A},   {Qt::Key_Plus, true, 0x6B},
        {Qt::Key_Minus, true, 0x6D},      {Qt::Key_Period, true, 0x6E},
        {Qt::Key_Slash, true, 0x6F},      {Qt::Key_Plus, false, 0xBB},
        {Qt::Key_Agrave, false, 0},       {Qt::Key_unknown, false, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VirtualKeyFromQtKey(c.qtKey, c.keypad), c.vk)
            << std::hex << c.qtKey << (c.keypad ? " keypad" : "");
    }
}

}  // namespace
}  // namespace lumivo
