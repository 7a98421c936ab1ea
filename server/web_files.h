// The files of the browser client, built into the server from the web/ folder of the source
// tree (one array per file, made by a build step), so that nothing is installed beside it.
#pragma once

#include <span>
#include <string_view>

namespace lumivo {

struct WebFile {
    std::string_view name;   // the file's name in web/, "index.html"
    std::string_view bytes;  // its contents
};

// The files built into this program.
[[nodiscard]] std::span<const WebFile> BuiltInWebFiles();

// The file named name among files, or null.
[[nodiscard]] const WebFile* FindWebFile(std::span<const WebFile> files, std::string_view name);

// The content type of a file by the extension of its name (application/octet-stream for one
// not known).
[[nodiscard]] std::string_view ContentTypeFor(std::string_view name);

}  // namespace lumivo
