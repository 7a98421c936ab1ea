// What a program reads from its own file: texts of its string table, its icons, its path.
#pragma once

#include <windows.h>

#include <string>

namespace lumivo {

// The text with the id in the program's string table; empty when there is none.
[[nodiscard]] std::string LoadModuleString(HINSTANCE instance, int id);
// The program's icon resource at the system's large or small icon size; null when missing.
[[nodiscard]] HICON LoadModuleIcon(HINSTANCE instance, int id, bool small);
// The full path of the program's own file (GetModuleFileNameA, up to 2048 characters).
[[nodiscard]] std::string ModuleFilePath(HINSTANCE instance);
// The title of a program's message boxes: its file name without the extension.
[[nodiscard]] std::string ModuleTitle(HINSTANCE instance);

}  // namespace lumivo
