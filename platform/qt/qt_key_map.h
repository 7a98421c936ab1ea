// Qt key codes to the Windows virtual-key codes that the key records carry. Keys are mapped by
// what they are on a US layout: a shifted symbol gives the code of the key that carries it
// ('!' gives '1', '?' gives the slash key's code), since the Shift bit travels separately.
// F21 to F24 are left out on purpose: their codes (132 to 135) are the device's D-pad codes.
#pragma once

#include <cstdint>

namespace lumivo {

// The virtual-key code for Qt key qtKey (a Qt::Key value); keypad is true when the key is on
// the numeric keypad (Qt::KeypadModifier). 0 for a key that has no code.
[[nodiscard]] uint32_t VirtualKeyFromQtKey(int qtKey, bool keypad);

}  // namespace lumivo
