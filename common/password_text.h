// The one rule for a typed password, whichever way it comes in (a window's field, a settings
// command): UTF-8 text of at most 63 bytes, the most the 64-byte field holds with its zero. The
// same typed password so gives the same bytes, and the same digest, everywhere.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/password_scramble.h"

namespace lumivo {

inline constexpr size_t kMaxPasswordBytes = kPasswordFieldSize - 1;

// Whether text is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
[[nodiscard]] bool IsUtf8Text(std::string_view text);

// Why text cannot be stored as a password, as a sentence for the user ("A password has at most
// 63 bytes (UTF-8); this one has 70."); empty when it can. An empty text passes: where an empty
// password is refused, the caller says so itself.
[[nodiscard]] std::string PasswordTextProblem(std::string_view text);

}  // namespace lumivo
