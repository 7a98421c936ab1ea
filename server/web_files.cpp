#include "server/web_files.h"

#include <utility>

namespace lumivo {

const WebFile* FindWebFile(std::span<const WebFile> files, std::string_view name) {
    for (const WebFile& file : files) {
        if (file.name == name) return &file;
    }
    return nullptr;
}

std::string_view ContentTypeFor(std::string_view name) {
    static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".ico", "image/x-icon"},
        {".json", "application/json"},
    };
    for (const auto& [extension, type] : kTypes) {
        if (name.ends_with(extension)) return type;
    }
    return "application/octet-stream";
}

}  // namespace lumivo
