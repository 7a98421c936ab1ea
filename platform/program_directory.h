// Where the running program's own file lies.
#pragma once

#include <string>

namespace lumivo {

// The directory of the program's own executable file, without a trailing separator; empty when
// the system cannot tell. Implemented by the platform layer of systems that keep settings
// beside the program (Windows).
std::string ProgramDirectory();

}  // namespace lumivo
