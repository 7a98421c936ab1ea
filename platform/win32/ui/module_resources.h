// What a program reads from its own file: texts of its string table, its icons, its title.
#pragma once

#include <windows.h>

#include <string>

namespace lumivo {

// The text with the id in the program's string table; empty when there is none.
[[nodiscard]] std::string LoadModuleString(HINSTANCE instance, int id);
// The program's icon resource at the system's large or small icon size; null when missing.
[[nodiscard]] HICON LoadModuleIcon(HINSTANCE instance, int id, bool small);
// The title of a program's message boxes: its file name without the extension (the whole
// path is read, however long).
[[nodiscard]] std::string ModuleTitle(HINSTANCE instance);

}  // namespace lumivo
