// Whether a settings file and the directory that holds it may be trusted, in the manner of
// ssh's strict modes: a file or directory that another user owns, or that others can write,
// is never read as settings and never written over, and names are never followed through
// symbolic links. On Windows the program directory is the program's own and is trusted.
#pragma once

#include <string>

namespace lumivo {

enum class FileProblem {
    kNone,
    kMissing,           // nothing by that name (or no directory to hold it)
    kSymbolicLink,      // the name is a symbolic link; links are never followed
    kNotRegular,        // a FIFO, device, socket or directory where a file belongs, or the
                        // other way round
    kForeignOwner,      // it belongs to another user
    kWritableByOthers,  // group or others may write it and it could not be tightened
    kUnreadable,        // it exists but cannot be opened or read
    kUnwritable,        // it cannot be written: read-only, or the disk is full
    kDamaged,           // read, but of the wrong size or format marker (the loader's verdict)
    kReadableByOthers,  // a private key that group or others may read (see CheckPrivateFile)
};

// True for the problems that refuse a name outright whatever it holds: a link, the wrong
// kind of file, another owner, a mode others can write.
bool IsRefusal(FileProblem problem);

// A few words on problem for a text, e.g. "owned by another user"; directory says whether the
// name is the one of a directory ("not a directory" instead of "not a regular file").
const char* FileProblemText(FileProblem problem, bool directory = false);

// True for the characters that separate a path's parts ('/'; on Windows also '\\').
bool IsPathSeparator(char c);

// The directory part of path: everything before its last separator ("." when it has none).
std::string DirectoryOf(const std::string& path);

// Narrows the configuration directory to its owner (0700 at most) when it belongs to the
// user and group or others may use it. Only for the directory the programs keep their files
// in: a shared directory such as /tmp must never be given to it. False when dir is no
// directory of the user's own or its mode could not be changed.
bool TightenSettingsDirectory(const std::string& dir);

// Checks, without changing anything, the directory a settings file lives in: it must be a
// directory that belongs to the user and that neither group nor others may write. kNone when
// it may be used, kMissing when it does not exist, else the refusal.
FileProblem CheckSettingsDirectory(const std::string& dir);

// Opens path for reading (O_RDONLY) or writing (O_WRONLY, optionally | O_CREAT: created with
// mode 0600), after checking its directory: never through a symbolic link, never blocking on
// a FIFO, and only a regular file that belongs to the user; one that group or others may
// write is narrowed to owner-only first. Returns the descriptor (close-on-exec), or -1 with
// problem set.
int OpenSettingsFile(const std::string& path, int flags, FileProblem& problem);

// The stricter rule for a private key: besides what OpenSettingsFile refuses, a file that group
// or others may read or write is refused (kReadableByOthers) and left as it is, since what
// others could read is no secret any more. kMissing when nothing is there. On Windows the files
// are made with an owner-only access list and nothing more is checked.
FileProblem CheckPrivateFile(const std::string& path);

// Whether a save may put a new file in place of path: kNone when nothing is there or a
// regular file of the user's own that its owner may write (read-only files are kept as they
// are); the link or the other kind of file otherwise. Does not look at the directory.
FileProblem CheckReplaceable(const std::string& path);

}  // namespace lumivo
