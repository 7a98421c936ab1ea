// The full path of a module's own file, however long it is.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace lumivo {

// Reads a module's file name as GetModuleFileNameA does: copies at most size characters into
// buffer and returns how many it copied, size itself when the name was cut, 0 on failure.
using ModuleNameReader = std::function<DWORD(HMODULE module, char* buffer, DWORD size)>;

// The longest path Windows can name, with its terminating null.
inline constexpr DWORD kLongestModulePath = 32768;

// The full path of the module's file (null: the running program's). A name that does not fit
// is read again into a buffer twice as long, from MAX_PATH up to kLongestModulePath; empty when
// it cannot be read or is longer than that.
[[nodiscard]] std::string ModuleFilePath(HMODULE module);
// The same through read instead of GetModuleFileNameA.
[[nodiscard]] std::string ModuleFilePath(HMODULE module, const ModuleNameReader& read);

}  // namespace lumivo
