#include "platform/program_directory.h"

#include <windows.h>

#include <vector>

namespace lumivo {

std::string ProgramDirectory() {
    // GetModuleFileNameA cuts a path that does not fit and says so only by filling the buffer;
    // a longer buffer is tried then, up to the longest path Windows can name.
    constexpr DWORD kLongestPath = 32768;
    for (DWORD size = MAX_PATH; size <= kLongestPath; size *= 2) {
        std::vector<char> path(size);
        const DWORD length = GetModuleFileNameA(nullptr, path.data(), size);
        if (length == 0) return "";
        if (length >= size) continue;
        std::string dir(path.data(), length);
        const size_t cut = dir.find_last_of("\\/");
        if (cut == std::string::npos) return "";
        dir.resize(cut);
        return dir;
    }
    return "";
}

}  // namespace lumivo
