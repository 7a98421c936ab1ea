// The password scramble shared by both configuration files: the first 43 bytes of the 64-byte
// password field are stored shifted by a fixed table, the rest as they are. This only keeps the
// password from being read at a glance; the files' owner-only permissions are what protect it.
#pragma once

#include <array>
#include <cstdint>

namespace lumivo {

inline constexpr int kPasswordFieldSize = 64;
inline constexpr int kScrambledPasswordBytes = 43;

extern const std::array<uint8_t, kScrambledPasswordBytes> PasswordScrambleTable;

// In place, on a 64-byte password field: stored byte i = (byte i + table[i]) mod 256, i < 43.
void ScramblePassword(uint8_t* field);
// The inverse of ScramblePassword.
void UnscramblePassword(uint8_t* field);

}  // namespace lumivo
