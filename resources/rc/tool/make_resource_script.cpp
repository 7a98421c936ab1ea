// make_resource_script PROGRAM ICON_DIR OUTPUT.rc
// Writes the resource script of LumivoServer ("server") or LumivoMobile ("client") from the
// dialog tables; built for the build machine, run while cross-building.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "resources/rc/resource_script.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s server|client ICON_DIR OUTPUT.rc\n", argv[0]);
        return 2;
    }
    const lumivo::ProgramResources* program = lumivo::FindProgramResources(argv[1]);
    if (program == nullptr) {
        std::fprintf(stderr, "%s: unknown program '%s'\n", argv[0], argv[1]);
        return 2;
    }
    std::ostringstream script;
    lumivo::WriteResourceScript(script, *program, argv[2]);
    std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
    out << script.str();
    out.close();
    if (!out) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[3]);
        return 1;
    }
    return 0;
}
