#include "resources/rc/resource_script.h"

#include <cstdio>

#include "resources/client_dialogs.h"
#include "resources/server_dialogs.h"

namespace lumivo {
namespace {

// Win32 window styles (winuser.h, commctrl.h) the controls are made of.
constexpr uint32_t kWsChild = 0x40000000u;
constexpr uint32_t kWsVisible = 0x10000000u;
constexpr uint32_t kWsBorder = 0x00800000u;
constexpr uint32_t kWsGroup = 0x00020000u;
constexpr uint32_t kWsTabStop = 0x00010000u;
constexpr uint32_t kSsLeft = 0x0000u;
constexpr uint32_t kSsIcon = 0x0003u;
constexpr uint32_t kEsLeft = 0x0000u;
constexpr uint32_t kEsPassword = 0x0020u;
constexpr uint32_t kEsAutoHScroll = 0x0080u;
constexpr uint32_t kEsReadOnly = 0x0800u;
constexpr uint32_t kBsPushButton = 0x0000u;
constexpr uint32_t kBsDefPushButton = 0x0001u;
constexpr uint32_t kBsAutoCheckBox = 0x0003u;
constexpr uint32_t kTbsHorz = 0x0000u;
constexpr uint32_t kTbsBoth = 0x0008u;
constexpr uint32_t kTbsNoTicks = 0x0010u;
constexpr uint32_t kWsExClientEdge = 0x00000200u;

// US English, Unicode code page: the language of every resource and of the version texts.
constexpr const char* kLanguage = "LANGUAGE 0x09, 0x01";  // LANG_ENGLISH, SUBLANG_ENGLISH_US

std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
    return text;
}

void WriteDialog(std::ostream& out, const DialogTemplate& dialog) {
    out << dialog.id << " DIALOGEX 0, 0, " << dialog.width << ", " << dialog.height << "\n"
        << "STYLE " << Hex(dialog.style) << "\n";
    if (dialog.exStyle != 0) out << "EXSTYLE " << Hex(dialog.exStyle) << "\n";
    out << "CAPTION " << QuoteScriptText(dialog.caption) << "\n"
        << "FONT " << dialog.fontPoints << ", " << QuoteScriptText(dialog.fontName)
        << ", 400, 0, 0x1\n"
        << "BEGIN\n";
    for (const ControlTemplate& control : dialog.controls) {
        const ControlClass cls = Win32ControlClass(control);
        // A static icon names its icon resource by number instead of a text.
        const std::string text = control.kind == ControlKind::Icon ? std::string(control.text)
                                                                   : QuoteScriptText(control.text);
        // A CONTROL statement starts from WS_CHILD | WS_VISIBLE; a hidden control says NOT.
        const std::string style = (cls.style & kWsVisible) != 0
                                      ? Hex(cls.style)
                                      : Hex(cls.style) + " | NOT " + Hex(kWsVisible);
        out << "    CONTROL " << text << ", " << control.id << ", "
            << QuoteScriptText(cls.className) << ", " << style << ", " << control.x << ", "
            << control.y << ", " << control.width << ", " << control.height << ", "
            << Hex(cls.exStyle) << "\n";
    }
    out << "END\n\n";
}

void WriteVersion(std::ostream& out, const ProgramVersion& v) {
    char numbers[64];
    std::snprintf(numbers, sizeof numbers, "%u,%u,%u,%u", v.major, v.minor, v.patch, v.build);
    char dotted[64];
    std::snprintf(dotted, sizeof dotted, "%u.%u.%u.%u", v.major, v.minor, v.patch, v.build);
    out << "1 VERSIONINFO\n"
        << "FILEVERSION " << numbers << "\n"
        << "PRODUCTVERSION " << numbers << "\n"
        << "FILEFLAGSMASK 0x3F\n"
        << "FILEFLAGS 0x0\n"
        << "FILEOS 0x40004\n"  // VOS_NT_WINDOWS32
        << "FILETYPE 0x1\n"    // VFT_APP
        << "FILESUBTYPE 0x0\n"
        << "BEGIN\n"
        << "    BLOCK \"StringFileInfo\"\n"
        << "    BEGIN\n"
        << "        BLOCK \"040904B0\"\n"
        << "        BEGIN\n"
        << "            VALUE \"FileDescription\", " << QuoteScriptText(v.fileDescription) << "\n"
        << "            VALUE \"FileVersion\", " << QuoteScriptText(dotted) << "\n"
        << "            VALUE \"InternalName\", " << QuoteScriptText(v.internalName) << "\n"
        << "            VALUE \"OriginalFilename\", " << QuoteScriptText(v.originalFilename) << "\n"
        << "            VALUE \"ProductName\", \"Lumivo\"\n"
        << "            VALUE \"ProductVersion\", " << QuoteScriptText(dotted) << "\n"
        << "        END\n"
        << "    END\n"
        << "    BLOCK \"VarFileInfo\"\n"
        << "    BEGIN\n"
        << "        VALUE \"Translation\", 0x409, 1200\n"
        << "    END\n"
        << "END\n";
}

}  // namespace

const ProgramResources* FindProgramResources(const std::string& program) {
    static const ProgramResources server{
        ServerDialogTemplates(), ServerStringTable(), ServerIcons(),
        ProgramVersion{1, 1, 0, 0, "Lumivo Server", "LumivoServer", "LumivoServer.exe"}};
    static const ProgramResources client{
        ClientDialogTemplates(), ClientStringTable(), ClientIcons(),
        ProgramVersion{1, 1, 0, 0, "Lumivo Mobile", "LumivoMobile", "LumivoMobile.exe"}};
    if (program == "server") return &server;
    if (program == "client") return &client;
    return nullptr;
}

ControlClass Win32ControlClass(const ControlTemplate& control) {
    const uint32_t flags = control.flags;
    uint32_t style = kWsChild;
    if ((flags & ControlFlag::kHidden) == 0) style |= kWsVisible;
    if ((flags & ControlFlag::kTabStop) != 0) style |= kWsTabStop;
    switch (control.kind) {
        case ControlKind::Label:
            return {"Static", style | kSsLeft | kWsGroup, 0};
        case ControlKind::Icon:
            return {"Static", style | kSsIcon, 0};
        case ControlKind::Edit: {
            style |= kEsLeft | kWsBorder;
            if ((flags & ControlFlag::kAutoScroll) != 0) style |= kEsAutoHScroll;
            if ((flags & ControlFlag::kPassword) != 0) style |= kEsPassword;
            if ((flags & ControlFlag::kReadOnly) != 0) style |= kEsReadOnly;
            return {"Edit", style, kWsExClientEdge};
        }
        case ControlKind::CheckBox:
            return {"Button", style | kBsAutoCheckBox, 0};
        case ControlKind::Slider:
            style |= kTbsHorz | kTbsBoth;
            if ((flags & ControlFlag::kNoTicks) != 0) style |= kTbsNoTicks;
            return {"msctls_trackbar32", style, 0};
        case ControlKind::PushButton:
            return {"Button", style | kBsPushButton, 0};
        case ControlKind::DefaultPushButton:
            return {"Button", style | kBsDefPushButton, 0};
    }
    return {"Static", style, 0};
}

std::string QuoteScriptText(const char* text) {
    std::string quoted = "\"";
    for (const char* p = text; *p != '\0'; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"') {
            quoted += "\"\"";
        } else if (c == '\\') {
            quoted += "\\\\";
        } else if (c < 0x20 || c == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\%03o", c);
            quoted += escape;
        } else {
            quoted += static_cast<char>(c);
        }
    }
    return quoted + "\"";
}

void WriteResourceScript(std::ostream& out, const ProgramResources& program,
                         const std::string& iconDirectory) {
    std::string directory = iconDirectory;
    for (char& c : directory) {
        if (c == '\\') c = '/';
    }
    if (!directory.empty() && directory.back() != '/') directory += '/';

    out << "// Made from the dialog tables under resources/; do not edit.\n" << kLanguage << "\n\n";
    for (const IconEntry& icon : program.icons) {
        out << icon.id << " ICON " << QuoteScriptText((directory + icon.icoFile).c_str()) << "\n";
    }
    out << "\n";
    for (const DialogTemplate& dialog : program.dialogs) WriteDialog(out, dialog);
    if (!program.strings.empty()) {
        out << "STRINGTABLE\nBEGIN\n";
        for (const StringEntry& entry : program.strings) {
            out << "    " << entry.id << ", " << QuoteScriptText(entry.text) << "\n";
        }
        out << "END\n\n";
    }
    WriteVersion(out, program.version);
}

}  // namespace lumivo
