// Writes what the running program reads of its own file into the file named by its argument,
// one per line: its path, its directory and its message-box title. The module path test runs a
// copy of it from a directory whose path is longer than the old 2048-character buffer.
#include <windows.h>

#include <fstream>

#include "platform/program_directory.h"
#include "platform/win32/module_file_path.h"
#include "platform/win32/ui/module_resources.h"
#include "tests/support/process_end.h"

int main(int argc, char** argv) {
    if (argc != 2) lumivo::testing_support::EndProcess(2);
    std::ofstream out(argv[1], std::ios::binary);
    out << lumivo::ModuleFilePath(nullptr) << '\n'
        << lumivo::ProgramDirectory() << '\n'
        << lumivo::ModuleTitle(GetModuleHandleA(nullptr)) << '\n';
    out.close();
    lumivo::testing_support::EndProcess(out ? 0 : 1);
}
