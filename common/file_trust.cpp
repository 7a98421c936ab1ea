#include "common/file_trust.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>

#ifdef _WIN32
#include <io.h>

#include "platform/owner_only_file.h"
#else
#include <unistd.h>
#endif

namespace lumivo {

namespace {

#ifdef _WIN32
constexpr int kOpenFlags = O_BINARY;
constexpr int kOwnerReadWrite = _S_IREAD | _S_IWRITE;
constexpr int kOwnerWrite = _S_IWRITE;
#else
// O_NONBLOCK: opening a FIFO must not wait for a writer; regular files ignore the flag.
constexpr int kOpenFlags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
constexpr mode_t kOwnerReadWrite = S_IRUSR | S_IWUSR;
constexpr mode_t kOwnerWrite = S_IWUSR;
constexpr mode_t kWriteByGroupOrOthers = S_IWGRP | S_IWOTH;
#endif

// Why path could not be opened (or its directory not looked at), from errno and, for a plain
// refusal by the system, from what the name turns out to be.
FileProblem ProblemOfOpenError(const std::string& path, int error, bool writing) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return FileProblem::kMissing;
#ifndef _WIN32
        case ELOOP:  // O_NOFOLLOW met a link
            return FileProblem::kSymbolicLink;
        case ENXIO:  // a FIFO without a reader, opened for writing without blocking
#endif
        case EISDIR:
            return FileProblem::kNotRegular;
        default:
            break;
    }
#ifndef _WIN32
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) return FileProblem::kSymbolicLink;
        if (st.st_uid != geteuid()) return FileProblem::kForeignOwner;
    }
#else
    (void)path;
#endif
    return writing ? FileProblem::kUnwritable : FileProblem::kUnreadable;
}

#ifndef _WIN32
// The rule for files: another user's is refused; the user's own that group or others may
// write is narrowed to owner-only (narrow() true when that worked), and refused when it
// cannot be. Files that others may only read are left as they are until a save replaces them.
template <typename Narrow>
FileProblem CheckOwnerAndMode(const struct stat& st, Narrow narrow) {
    if (st.st_uid != geteuid()) return FileProblem::kForeignOwner;
    if ((st.st_mode & kWriteByGroupOrOthers) == 0 || narrow()) return FileProblem::kNone;
    return FileProblem::kWritableByOthers;
}
#endif

// open() of path with flags and this system's own.
int OpenFlagged(const std::string& path, int flags) {
#ifdef _WIN32
    // A file made here gets an owner-only access list; one that exists is opened as it is.
    if ((flags & O_CREAT) != 0 && (flags & O_ACCMODE) == O_WRONLY) {
        const int created = CreateOwnerOnlyFile(path);
        if (created >= 0 || errno != EEXIST) return created;
        flags &= ~O_CREAT;
    }
#endif
    int fd;
    do {
        fd = open(path.c_str(), flags | kOpenFlags, kOwnerReadWrite);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

}  // namespace

bool IsPathSeparator(char c) {
#ifdef _WIN32
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

bool IsRefusal(FileProblem problem) {
    switch (problem) {
        case FileProblem::kSymbolicLink:
        case FileProblem::kNotRegular:
        case FileProblem::kForeignOwner:
        case FileProblem::kWritableByOthers:
            return true;
        default:
            return false;
    }
}

const char* FileProblemText(FileProblem problem, bool directory) {
    switch (problem) {
        case FileProblem::kNone:
            return "no problem";
        case FileProblem::kMissing:
            return directory ? "no such directory" : "no such file";
        case FileProblem::kSymbolicLink:
            return "a symbolic link";
        case FileProblem::kNotRegular:
            return directory ? "not a directory" : "not a regular file";
        case FileProblem::kForeignOwner:
            return "owned by another user";
        case FileProblem::kWritableByOthers:
            return "writable by others";
        case FileProblem::kUnreadable:
            return "cannot be read";
        case FileProblem::kUnwritable:
            return "cannot be written";
        case FileProblem::kDamaged:
            return "damaged";
        case FileProblem::kReadableByOthers:
            return "readable by others";
    }
    return "unknown problem";
}

std::string DirectoryOf(const std::string& path) {
    size_t cut = path.size();
    while (cut > 0 && !IsPathSeparator(path[cut - 1])) --cut;
    if (cut == 0) return ".";
    while (cut > 1 && IsPathSeparator(path[cut - 1])) --cut;  // "a//b" -> "a", "/b" -> "/"
    return path.substr(0, cut);
}

bool TightenSettingsDirectory(const std::string& dir) {
#ifdef _WIN32
    (void)dir;
    return true;
#else
    struct stat st {};
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    if (st.st_uid != geteuid()) return false;
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) == 0) return true;
    return chmod(dir.c_str(), st.st_mode & S_IRWXU) == 0;
#endif
}

FileProblem CheckSettingsDirectory(const std::string& dir) {
    struct stat st {};
    if (stat(dir.c_str(), &st) != 0) return ProblemOfOpenError(dir, errno, false);
    if (!S_ISDIR(st.st_mode)) return FileProblem::kNotRegular;
#ifndef _WIN32
    if (st.st_uid != geteuid()) return FileProblem::kForeignOwner;
    if (st.st_mode & kWriteByGroupOrOthers) return FileProblem::kWritableByOthers;
#endif
    return FileProblem::kNone;
}

int OpenSettingsFile(const std::string& path, int flags, FileProblem& problem) {
    problem = CheckSettingsDirectory(DirectoryOf(path));
    if (problem != FileProblem::kNone) return -1;
    const bool writing = (flags & O_ACCMODE) != O_RDONLY;
    const int fd = OpenFlagged(path, flags);
    if (fd < 0) {
        problem = ProblemOfOpenError(path, errno, writing);
        return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        problem = writing ? FileProblem::kUnwritable : FileProblem::kUnreadable;
    } else if (!S_ISREG(st.st_mode)) {
        problem = FileProblem::kNotRegular;
    } else {
#ifndef _WIN32
        problem =
            CheckOwnerAndMode(st, [&] { return fchmod(fd, st.st_mode & kOwnerReadWrite) == 0; });
#endif
    }
    if (problem == FileProblem::kNone) return fd;
    close(fd);
    return -1;
}

FileProblem CheckPrivateFile(const std::string& path) {
#ifdef _WIN32
    struct _stat64 st {};
    if (_stat64(path.c_str(), &st) != 0) return FileProblem::kMissing;
    return (st.st_mode & _S_IFREG) != 0 ? FileProblem::kNone : FileProblem::kNotRegular;
#else
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return FileProblem::kMissing;
    if (S_ISLNK(st.st_mode)) return FileProblem::kSymbolicLink;
    if (!S_ISREG(st.st_mode)) return FileProblem::kNotRegular;
    if (st.st_uid != geteuid()) return FileProblem::kForeignOwner;
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) return FileProblem::kReadableByOthers;
    return FileProblem::kNone;
#endif
}

FileProblem CheckReplaceable(const std::string& path) {
    struct stat st {};
#ifdef _WIN32
    if (stat(path.c_str(), &st) != 0) {
#else
    if (lstat(path.c_str(), &st) != 0) {
#endif
        return errno == ENOENT ? FileProblem::kNone : FileProblem::kUnwritable;
    }
#ifndef _WIN32
    if (S_ISLNK(st.st_mode)) return FileProblem::kSymbolicLink;
    if (st.st_uid != geteuid()) return FileProblem::kForeignOwner;
#endif
    if (!S_ISREG(st.st_mode)) return FileProblem::kNotRegular;
    return (st.st_mode & kOwnerWrite) ? FileProblem::kNone : FileProblem::kUnwritable;
}

}  // namespace lumivo
