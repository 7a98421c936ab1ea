// Numbers typed by the user, converted as both programs' windows convert them.
#pragma once

#include <cstdint>
#include <string>

namespace lumivo {

// The standard string-to-integer conversion: leading blanks, an optional sign, digits up to
// the first other character; 0 without digits; saturated at the int32 range.
[[nodiscard]] int32_t ConvertNumberText(const std::string& text);

}  // namespace lumivo
