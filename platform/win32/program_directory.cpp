#include "platform/program_directory.h"

#include "platform/win32/module_file_path.h"

namespace lumivo {

std::string ProgramDirectory() {
    std::string dir = ModuleFilePath(nullptr);
    const size_t cut = dir.find_last_of("\\/");
    if (cut == std::string::npos) return "";
    dir.resize(cut);
    return dir;
}

}  // namespace lumivo
