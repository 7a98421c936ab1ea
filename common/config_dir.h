// Where the programs keep their configuration files, and the small set of file operations
// those files need: whole-file writes that leave the file readable and writable by its owner
// only, and bounded reads. Every operation opens and closes its file before returning.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumivo {

// The directory both programs keep their files in. Linux: $XDG_CONFIG_HOME/lumivo when that is
// an absolute path, else $HOME/.config/lumivo (the account's home directory when HOME is unset);
// empty when no home can be found. Windows: the directory of the program's own file.
// The directory may not exist yet; see EnsureDirectory.
std::string DefaultConfigDirectory();

// Makes sure dir exists as a directory, creating it and any missing parents with mode 0700.
// An existing directory is left as it is. False when dir is empty or cannot be created.
bool EnsureDirectory(const std::string& dir);

// Writes size bytes as the whole content of path: the file is created with mode 0600 when
// missing and truncated otherwise; an existing file that others may read or write is narrowed
// to 0600 before anything is written. False on any failure (nothing is reported).
bool WriteFileOwnerOnly(const std::string& path, const uint8_t* data, size_t size);

// Opens path for writing, creating it empty with mode 0600 when missing, and closes it again;
// an existing file keeps its content. False when it cannot be opened for writing.
bool TouchFileOwnerOnly(const std::string& path);

struct FileBytes {
    std::vector<uint8_t> bytes;  // the first min(maxBytes, totalSize) bytes of the file
    uint64_t totalSize = 0;      // the file's whole size when it was opened
};

// Reads at most maxBytes from the start of path; never allocates more than that.
// Empty when the file cannot be opened or read (a directory, for example).
std::optional<FileBytes> ReadFileBytes(const std::string& path, size_t maxBytes);

// The size of path in bytes, or -1 when it cannot be opened for reading.
int64_t FileSize(const std::string& path);

}  // namespace lumivo
