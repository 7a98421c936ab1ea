// New files that only their owner may open, on Windows, where the C library's mode bits say
// no more than read-only and a new file takes the access list its directory passes on (which
// lets every user of the machine read a file in most program directories).
#pragma once

#include <string>

namespace lumivo {

// Creates path as a new, empty file, open for writing, with a protected access list (nothing
// inherited from the directory) of one entry that grants the process's user full access.
// Returns a C library file descriptor, or -1 with errno set: EEXIST when path exists already,
// ENOENT when its directory does not, EACCES when it may not be made, EIO otherwise.
int CreateOwnerOnlyFile(const std::string& path);

}  // namespace lumivo
