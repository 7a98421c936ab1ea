#include "platform/win32/ui/module_resources.h"

#include "common/program_title.h"
#include "platform/win32/module_file_path.h"

namespace lumivo {

std::string LoadModuleString(HINSTANCE instance, int id) {
    char text[1024];
    const int length = LoadStringA(instance, static_cast<UINT>(id), text, sizeof text);
    return length > 0 ? std::string(text, static_cast<size_t>(length)) : std::string();
}

HICON LoadModuleIcon(HINSTANCE instance, int id, bool small) {
    const int width = GetSystemMetrics(small ? SM_CXSMICON : SM_CXICON);
    const int height = GetSystemMetrics(small ? SM_CYSMICON : SM_CYICON);
    return static_cast<HICON>(LoadImageA(instance, MAKEINTRESOURCEA(id), IMAGE_ICON, width, height,
                                         LR_DEFAULTCOLOR | LR_SHARED));
}

std::string ModuleTitle(HINSTANCE instance) {
    return ProgramTitleFromPath(ModuleFilePath(instance));
}

}  // namespace lumivo
