// Writes a Windows resource script (the input of windres or rc) from the one description of a
// program's dialogs, string table and icons, so that the Win32 build never keeps a second copy
// of the templates. Every control becomes a CONTROL statement with its window class and its
// complete style in numbers, so the script says exactly what the tables say.
#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <string>

#include "resources/dialog_templates.h"

namespace lumivo {

// What the version resource of a program says about it.
struct ProgramVersion {
    uint16_t major, minor, patch, build;
    const char* fileDescription;   // "Lumivo Server"
    const char* internalName;      // "LumivoServer"
    const char* originalFilename;  // "LumivoServer.exe"
};

struct ProgramResources {
    std::span<const DialogTemplate> dialogs;
    std::span<const StringEntry> strings;
    std::span<const IconEntry> icons;
    ProgramVersion version;
};

// The resources of "server" (LumivoServer) or "client" (LumivoMobile); null for another name.
const ProgramResources* FindProgramResources(const std::string& program);

// The Win32 window class and the complete window style of a control, as the script writes them.
struct ControlClass {
    const char* className;
    uint32_t style;
    uint32_t exStyle;
};
[[nodiscard]] ControlClass Win32ControlClass(const ControlTemplate& control);

// A text as a quoted resource-script string: quotes doubled, backslashes and control characters
// escaped.
[[nodiscard]] std::string QuoteScriptText(const char* text);

// Writes the whole script: one DIALOGEX per template, the string table, the icons (their .ico
// files found in iconDirectory) and VERSIONINFO. Forward slashes only in the paths it writes.
void WriteResourceScript(std::ostream& out, const ProgramResources& program,
                         const std::string& iconDirectory);

}  // namespace lumivo
