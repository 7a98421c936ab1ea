// Base64 (RFC 4648, standard alphabet with padding), for the text fields of handshakes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumivo {

[[nodiscard]] std::string EncodeBase64(const uint8_t* data, size_t size);
// The bytes of a padded base64 text; nothing when the text is not exactly that (a wrong
// length, a character outside the alphabet, misplaced padding, bits left over).
[[nodiscard]] std::optional<std::vector<uint8_t>> DecodeBase64(std::string_view text);

}  // namespace lumivo
