// Where the programs keep their configuration files, and the small set of file operations
// those files need: whole-file writes that replace the file in one step and leave it readable
// and writable by its owner only, and bounded reads. Every operation opens and closes its
// file before returning.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/file_trust.h"

namespace lumivo {

// The directory both programs keep their files in. Linux: $XDG_CONFIG_HOME/lumivo when that is
// an absolute path, else $HOME/.config/lumivo (the account's home directory when HOME is unset);
// empty when no home can be found. Windows: the directory of the program's own file.
// The directory may not exist yet; see EnsureDirectory.
std::string DefaultConfigDirectory();

// Makes sure the configuration directory dir exists, creating it and any missing parents with
// mode 0700; an existing one of the user's own is narrowed to its owner (see
// TightenSettingsDirectory). True when dir is a directory afterwards, whoever owns it: the
// file operations below refuse one that is not safe. False when dir is empty or cannot be
// created.
bool EnsureDirectory(const std::string& dir);

// The file operations below refuse what CheckSettingsDirectory and OpenSettingsFile refuse
// (links, FIFOs and other non-files, other users' files and directories, modes others can
// write) and report why through problem when it is given.

// Writes size bytes as the whole content of path, so that a crash or a full disk never leaves
// half a file: the bytes go to a new owner-only (0600) file beside path, are flushed to the
// disk, and that file is renamed over path. An existing path must be a regular file of the
// user's own that its owner may write; a read-only file is left as it is. False on any
// failure, path then unchanged and no temporary file left behind.
bool WriteFileOwnerOnly(const std::string& path, const uint8_t* data, size_t size,
                        FileProblem* problem = nullptr);

// Opens path for writing, creating it empty with mode 0600 when missing, and closes it again;
// an existing file keeps its content. False when it cannot be opened for writing.
bool TouchFileOwnerOnly(const std::string& path, FileProblem* problem = nullptr);

struct FileBytes {
    std::vector<uint8_t> bytes;  // the first min(maxBytes, totalSize) bytes of the file
    uint64_t totalSize = 0;      // the file's whole size when it was opened
};

// Reads at most maxBytes from the start of path; never allocates more than that.
// Empty when the file cannot be opened or read (a directory, for example).
std::optional<FileBytes> ReadFileBytes(const std::string& path, size_t maxBytes,
                                       FileProblem* problem = nullptr);

// The size of path in bytes, or -1 when it cannot be opened for reading.
int64_t FileSize(const std::string& path, FileProblem* problem = nullptr);

// Before a loader replaces a settings file it could not take (for problem) by the defaults:
// a damaged or unreadable file is kept as path.bad, or when that name is taken as the first
// free one of path.bad.1, path.bad.2, ... (an earlier copy is never replaced). Returns the
// text for the status output, or an empty text when there is nothing to tell (no file yet).
std::string SetAsideSettingsFile(const std::string& path, FileProblem problem);

// At start, before path is loaded: removes the temporary files that saves of path left when
// their process was killed (path.NUMBER.tmp beside it). Only regular files of those names in a
// settings directory of the user's own are removed, never through a link, and on POSIX only
// those of processes that no longer run, so that a save under way elsewhere keeps its file.
void RemoveLeftoverTemporaries(const std::string& path);

// Makes a write past the process's file-size limit fail like a full disk (EFBIG), instead of
// ending the program with SIGXFSZ; each program calls it once at start. Nothing where the
// system has no such signal.
void IgnoreFileSizeSignal();

}  // namespace lumivo
