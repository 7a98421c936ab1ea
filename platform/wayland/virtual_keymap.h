// The keyboard map the server gives its virtual keyboard: one key for each Windows virtual-key
// code that has a keysym (platform/x11/virtual_key_map.h), with the symbol a US keyboard gives
// with Shift on its second level, so that Shift and Control held by the client act as they do
// on the device. Being the server's own map, it types the same whatever map the desktop uses.
#pragma once

#include <cstdint>
#include <string>

namespace lumivo {

// The map as XKB text (the format a Wayland keyboard map is given in).
[[nodiscard]] std::string VirtualKeymapText();

// The XKB key code of the virtual-key code's key in that map (the code plus 8); 0 for a code
// that has no key there.
[[nodiscard]] uint32_t VirtualKeymapKeycode(int virtualKey);

}  // namespace lumivo
