// The Windows virtual-key codes the client sends, as X keysyms of a US keyboard.
#pragma once

#include <X11/X.h>

namespace lumivo {

// The keysym for a virtual-key code (0..255), or NoSymbol for a code this table does not know:
// such a key is skipped, never sent as some other key. Letters map to their lower-case keysym
// and punctuation to the unshifted symbol of its US key; Shift held around the key gives the
// upper-case or shifted symbol, as on the device.
[[nodiscard]] KeySym KeysymForVirtualKey(int virtualKey);

}  // namespace lumivo
