// The Windows virtual-key codes the client sends, as X keysyms of a US keyboard.
#pragma once

namespace lumivo {

// The keysym (an X KeySym) for a virtual-key code (0..255), or 0 (NoSymbol) for a code this
// table does not know: such a key is skipped, never sent as some other key. Letters map to their
// lower-case keysym and punctuation to the unshifted symbol of its US key; Shift held around the
// key gives the upper-case or shifted symbol, as on the device.
[[nodiscard]] unsigned long KeysymForVirtualKey(int virtualKey);

}  // namespace lumivo
