// The password a run makes when none is stored: random, from the system's random source.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace lumivo {

// Letters and digits that cannot be mistaken for each other when read off a screen.
inline constexpr const char* kRunPasswordAlphabet =
    "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";

// A password of length characters of kRunPasswordAlphabet, each equally likely: bytes from
// randomByte are drawn until one falls into the largest multiple of the alphabet's size.
// Nothing when randomByte fails (returns nothing).
[[nodiscard]] std::optional<std::string> MakeRunPassword(
    size_t length, const std::function<std::optional<unsigned char>()>& randomByte);

// Bytes from /dev/urandom; nothing when it cannot be read.
[[nodiscard]] std::optional<unsigned char> SystemRandomByte();

}  // namespace lumivo
