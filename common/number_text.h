// Numbers typed by the user, converted as both programs' windows convert them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumivo {

// The standard string-to-integer conversion: leading blanks, an optional sign, digits up to
// the first other character; 0 without digits; saturated at the int32 range.
[[nodiscard]] int32_t ConvertNumberText(const std::string& text);

// A number given where nothing is guessed (a command line, a settings command): decimal digits
// only, at most ten, read as the windows read them; empty for any other text.
[[nodiscard]] std::optional<int32_t> ParseWholeNumberText(std::string_view text);

}  // namespace lumivo
