#include "platform/win32/module_file_path.h"

#include <algorithm>
#include <vector>

namespace lumivo {

std::string ModuleFilePath(HMODULE module) {
    return ModuleFilePath(module, [](HMODULE m, char* buffer, DWORD size) {
        return GetModuleFileNameA(m, buffer, size);
    });
}

std::string ModuleFilePath(HMODULE module, const ModuleNameReader& read) {
    // A cut name is told only by a filled buffer, so a full buffer is read again, larger.
    for (DWORD size = MAX_PATH;; size = std::min(size * 2, kLongestModulePath)) {
        std::vector<char> path(size);
        const DWORD length = read(module, path.data(), size);
        if (length == 0) return "";
        if (length < size) return std::string(path.data(), length);
        if (size == kLongestModulePath) return "";
    }
}

}  // namespace lumivo
