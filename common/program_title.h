// The title of a program's message boxes: the program's file name without its extension.
#pragma once

#include <string>

namespace lumivo {

// The last component of path (after the last slash or backslash) without its extension (from
// the last dot on, unless the name starts with it).
[[nodiscard]] std::string ProgramTitleFromPath(const std::string& path);

}  // namespace lumivo
