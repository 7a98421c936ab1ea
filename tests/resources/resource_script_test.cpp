// The resource script written from the dialog tables: the lines Windows builds the dialogs
// from, control by control, and the quoting of texts.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "resources/client_dialogs.h"
#include "resources/rc/resource_script.h"
#include "resources/server_dialogs.h"

namespace lumivo {
namespace {

std::string Script(const char* program) {
    const ProgramResources* resources = FindProgramResources(program);
    EXPECT_NE(resources, nullptr);
    if (resources == nullptr) return {};
    std::ostringstream out;
    WriteResourceScript(out, *resources, "C:\\src\\resources");
    return out.str();
}

// The part of a script from the DIALOGEX line of the template id to its END.
std::string DialogBlock(const std::string& script, int id) {
    const std::string head = "\n" + std::to_string(id) + " DIALOGEX ";
    const size_t start = script.find(head);
    if (start == std::string::npos) return {};
    const size_t end = script.find("\nEND\n", start);
    return script.substr(start + 1, end - start);
}

TEST(ResourceScript, ControlsCarryTheirClassStyleAndPlace) {
    struct Case {
        const char* program;
        int dialog;
        const char* line;
    };
    const Case cases[] = {
        // A label: static, left aligned, group; id -1.
        {"server", 102,
         "CONTROL \"Block size:\", -1, \"Static\", 0x50020000, 7, 9, 44, 8, 0x00000000"},
        // A number box: border, tab stop, sideways scrolling, sunken edge.
        {"server", 102, "CONTROL \"\", 1007, \"Edit\", 0x50810080, 64, 7, 21, 12, 0x00000200"},
        // The password box masks its characters (ES_PASSWORD 0x20).
        {"server", 102, "CONTROL \"\", 1010, \"Edit\", 0x508100A0, 48, 100, 72, 12, 0x00000200"},
        // Read-only boxes (ES_READONLY 0x800) are not tab stops.
        {"server", 102, "CONTROL \"\", 1012, \"Edit\", 0x50800880, 7, 128, 163, 13, 0x00000200"},
        // The trackbar: horizontal, no ticks.
        {"server", 102,
         "CONTROL \"\", 1004, \"msctls_trackbar32\", 0x50010018, 7, 73, 163, 9, 0x00000000"},
        {"server", 102,
         "CONTROL \"&Use JPEG compression instead of PNG\", 1003, \"Button\", 0x50010003, 7, 51, "
         "141, 8, 0x00000000"},
        // Apply is the default button; the hidden Cancel clears the WS_VISIBLE
        // that a CONTROL statement starts with.
        {"server", 102,
         "CONTROL \"&Apply\", 3, \"Button\", 0x50010001, 132, 7, 38, 12, 0x00000000"},
        {"server", 102,
         "CONTROL \"Cancel\", 2, \"Button\", 0x40000000 | NOT 0x10000000, 82, 77, 50, 16, "
         "0x00000000"},
        // The About box's icon names icon 128 by number.
        {"server", 100, "CONTROL 128, 1100, \"Static\", 0x50000003, 11, 17, 20, 20, 0x00000000"},
        {"client", 129,
         "CONTROL \"&Connect\", 1004, \"Button\", 0x50010001, 73, 62, 47, 16, 0x00000000"},
        {"client", 129, "CONTROL \"\", 1003, \"Edit\", 0x508100A0, 47, 40, 73, 14, 0x00000200"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string block = DialogBlock(Script(c.program), c.dialog);
        EXPECT_NE(block.find(std::string("    ") + c.line + "\n"), std::string::npos) << block;
    }
}

TEST(ResourceScript, DialogsHaveTheirSizeStyleCaptionAndFont) {
    const std::string server = Script("server");
    const std::string head =
        "102 DIALOGEX 0, 0, 177, 158\nSTYLE 0x90CA00C0\nEXSTYLE 0x00040000\n"
        "CAPTION \"Lumivo Server\"\nFONT 8, \"MS Shell Dlg\", 400, 0, 0x1\n"
        "BEGIN\n    CONTROL ";
    EXPECT_EQ(DialogBlock(server, 102).substr(0, head.size()), head);
    // Every control of every template is written, one line each.
    for (const char* program : {"server", "client"}) {
        const std::string script = Script(program);
        for (const DialogTemplate& dialog : FindProgramResources(program)->dialogs) {
            const std::string block = DialogBlock(script, dialog.id);
            size_t lines = 0;
            for (size_t at = block.find("    CONTROL "); at != std::string::npos;
                 at = block.find("    CONTROL ", at + 1)) {
                ++lines;
            }
            EXPECT_EQ(lines, dialog.controls.size()) << program << " " << dialog.id;
        }
    }
}

TEST(ResourceScript, StringsIconAndVersion) {
    const std::string server = Script("server");
    EXPECT_NE(server.find("STRINGTABLE\nBEGIN\n    101, \"&About Lumivo Server...\"\n"
                          "    103, \"Windows sockets initialization failed.\"\nEND\n"),
              std::string::npos);
    // Backslashes of the icon directory become slashes, which windres and rc both read.
    EXPECT_NE(server.find("128 ICON \"C:/src/resources/lumivo.ico\"\n"), std::string::npos);
    EXPECT_NE(server.find("VALUE \"OriginalFilename\", \"LumivoServer.exe\""), std::string::npos);
    const std::string client = Script("client");
    EXPECT_NE(client.find("VALUE \"OriginalFilename\", \"LumivoMobile.exe\""), std::string::npos);
    EXPECT_NE(client.find("103, \"Windows sockets initialization failed.\""), std::string::npos);
    EXPECT_EQ(FindProgramResources("other"), nullptr);
}

TEST(ResourceScript, QuotesTexts) {
    const struct {
        const char* text;
        const char* quoted;
    } cases[] = {
        {"", "\"\""},
        {"E&xit", "\"E&xit\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"a\\b", "\"a\\\\b\""},
        {"two\nlines\t", "\"two\\012lines\\011\""},
    };
    for (const auto& c : cases) EXPECT_EQ(QuoteScriptText(c.text), c.quoted) << c.text;
}

}  // namespace
}  // namespace lumivo
