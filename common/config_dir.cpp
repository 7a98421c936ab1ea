#include "common/config_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <direct.h>
#include <io.h>
#include <process.h>

#include "platform/file_replace.h"
#include "platform/owner_only_file.h"
#include "platform/program_directory.h"
#else
#include <pwd.h>
#include <unistd.h>
#endif

namespace lumivo {

namespace {

#ifdef _WIN32
int MakeOneDirectory(const std::string& dir) {
    return _mkdir(dir.c_str());
}
int ProcessId() {
    return _getpid();
}
bool FlushToDisk(int fd) {
    return _commit(fd) == 0;
}
bool ReplaceFile(const std::string& from, const std::string& to) {
    return ReplaceFileInOneStep(from, to);
}
void FlushDirectory(const std::string&) {}
#else
constexpr int kNewFileFlags = O_CLOEXEC | O_NOFOLLOW;
constexpr mode_t kOwnerReadWrite = S_IRUSR | S_IWUSR;
int MakeOneDirectory(const std::string& dir) {
    return mkdir(dir.c_str(), S_IRWXU);
}
int ProcessId() {
    return static_cast<int>(getpid());
}
bool FlushToDisk(int fd) {
    int result;
    do {
        result = fsync(fd);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}
bool ReplaceFile(const std::string& from, const std::string& to) {
    return rename(from.c_str(), to.c_str()) == 0;
}
// Makes a rename in dir last across a crash; where that cannot be done, the rename still
// happened and only its durability is left to the system.
void FlushDirectory(const std::string& dir) {
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}
#endif

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Closes fd on every path out of the function that opened it.
class CFileDescriptor {
  public:
    explicit CFileDescriptor(int fd) : m_nFd(fd) {}
    CFileDescriptor(const CFileDescriptor&) = delete;
    CFileDescriptor& operator=(const CFileDescriptor&) = delete;
    ~CFileDescriptor() {
        if (m_nFd >= 0) close(m_nFd);
    }
    [[nodiscard]] int Get() const { return m_nFd; }
    [[nodiscard]] bool IsOpen() const { return m_nFd >= 0; }
    // Closes now and reports whether the close succeeded (a deferred write error shows here).
    bool Close() {
        const int fd = m_nFd;
        m_nFd = -1;
        return close(fd) == 0;
    }

  private:
    int m_nFd;
};

bool WriteAll(int fd, const uint8_t* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const auto n =
            write(fd, data + done, static_cast<unsigned>(std::min<size_t>(size - done, 1u << 30)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Reads at most maxBytes of path through the checks of OpenSettingsFile.
std::optional<FileBytes> ReadOpened(const std::string& path, size_t maxBytes,
                                    FileProblem& problem) {
    CFileDescriptor file(OpenSettingsFile(path, O_RDONLY, problem));
    if (!file.IsOpen()) return std::nullopt;
    struct stat st {};
    if (fstat(file.Get(), &st) != 0) {
        problem = FileProblem::kUnreadable;
        return std::nullopt;
    }
    FileBytes result;
    result.totalSize = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
    result.bytes.resize(static_cast<size_t>(std::min<uint64_t>(maxBytes, result.totalSize)));
    size_t done = 0;
    while (done < result.bytes.size()) {
        const auto n =
            read(file.Get(), result.bytes.data() + done,
                 static_cast<unsigned>(std::min<size_t>(result.bytes.size() - done, 1u << 30)));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            problem = FileProblem::kUnreadable;
            return std::nullopt;
        }
        if (n == 0) break;  // the file shrank since it was measured
        done += static_cast<size_t>(n);
    }
    result.bytes.resize(done);
    return result;
}

constexpr const char* kTemporarySuffix = ".tmp";
// Most numbered copies of one damaged file: beyond that the file is left where it is.
constexpr int kMaxBadCopies = 1000;

// The process number in name when it is the name of a save's temporary file of base
// ("BASE.NUMBER.tmp"), else -1.
long TemporaryOwner(const std::string& name, const std::string& base) {
    const std::string suffix = kTemporarySuffix;
    if (name.size() <= base.size() + 1 + suffix.size()) return -1;
    if (name.compare(0, base.size(), base) != 0 || name[base.size()] != '.') return -1;
    if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) return -1;
    const std::string digits =
        name.substr(base.size() + 1, name.size() - base.size() - 1 - suffix.size());
    if (digits.empty() || digits.size() > 9) return -1;
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return -1;
    return std::stol(digits);
}

// Whether a leftover temporary file at path, made by process owner, may go: a regular file
// (not a link) of the user's own whose process is gone. On Windows a file that another
// save still holds open cannot be removed, which keeps it.
bool IsLeftoverTemporary(const std::string& path, long owner) {
#ifdef _WIN32
    (void)owner;
    std::error_code error;
    return std::filesystem::symlink_status(path, error).type() ==
           std::filesystem::file_type::regular;
#else
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        return false;
    }
    if (owner == ProcessId()) return true;  // this process has saved nothing yet
    return owner > 0 && kill(static_cast<pid_t>(owner), 0) != 0 && errno == ESRCH;
#endif
}

// Whether nothing at all (not even a dangling link) has the name path.
bool NameIsFree(const std::string& path) {
#ifdef _WIN32
    std::error_code error;
    return std::filesystem::symlink_status(path, error).type() ==
           std::filesystem::file_type::not_found;
#else
    struct stat st {};
    return lstat(path.c_str(), &st) != 0 && errno == ENOENT;
#endif
}

// The name a damaged path is kept under: path.bad, else path.bad.1, path.bad.2, ...; empty
// when every one is taken.
std::string FreeBadName(const std::string& path) {
    const std::string first = path + ".bad";
    if (NameIsFree(first)) return first;
    for (int n = 1; n < kMaxBadCopies; ++n) {
        const std::string numbered = first + "." + std::to_string(n);
        if (NameIsFree(numbered)) return numbered;
    }
    return "";
}

// Moves from to the free name to, never over an existing file (Windows' rename never
// replaces; POSIX: a hard link fails when the name is taken).
bool MoveToFreeName(const std::string& from, const std::string& to) {
#ifdef _WIN32
    return rename(from.c_str(), to.c_str()) == 0;
#else
    if (link(from.c_str(), to.c_str()) == 0) {
        unlink(from.c_str());  // should this fail, the save's rename replaces the name anyway
        return true;
    }
    // File systems without hard links: the name was seen free a moment ago in a directory
    // of the user's own.
    return errno != EEXIST && NameIsFree(to) && rename(from.c_str(), to.c_str()) == 0;
#endif
}

// Creates the temporary file for a save of path: beside it, so that the rename stays on one
// file system, and named after this process, so that two programs saving at once never share
// one. A file of that name can only be left over from a crashed process of the same number.
int CreateTemporary(const std::string& temporary) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        int fd;
#ifdef _WIN32
        fd = CreateOwnerOnlyFile(temporary);  // the mode bits could not keep others out
#else
        const int flags = O_WRONLY | O_CREAT | O_EXCL | kNewFileFlags;
        do {
            fd = open(temporary.c_str(), flags, kOwnerReadWrite);
        } while (fd < 0 && errno == EINTR);
#endif
        if (fd >= 0 || errno != EEXIST) return fd;
        if (unlink(temporary.c_str()) != 0) return -1;
    }
    return -1;
}

// The save itself: the temporary file is written whole, flushed, closed and renamed over
// path; on any failure it is removed again and path stays as it was.
FileProblem WriteBeside(const std::string& path, const uint8_t* data, size_t size) {
    const std::string temporary = path + "." + std::to_string(ProcessId()) + kTemporarySuffix;
    CFileDescriptor file(CreateTemporary(temporary));
    if (!file.IsOpen()) return FileProblem::kUnwritable;
    bool written = WriteAll(file.Get(), data, size);
#ifndef _WIN32
    // The mode given at creation passes through the umask; the file is exactly owner-only.
    written = written && fchmod(file.Get(), kOwnerReadWrite) == 0;
#endif
    written = written && FlushToDisk(file.Get());
    written = file.Close() && written;
    if (!written || !ReplaceFile(temporary, path)) {
        unlink(temporary.c_str());
        return FileProblem::kUnwritable;
    }
    FlushDirectory(DirectoryOf(path));
    return FileProblem::kNone;
}

#ifndef _WIN32
std::string HomeDirectory() {
    const char* home = std::getenv("HOME");
    if (home && *home) return home;
    const passwd* account = getpwuid(getuid());
    return account && account->pw_dir ? account->pw_dir : "";
}
#endif

}  // namespace

std::string DefaultConfigDirectory() {
#ifdef _WIN32
    return ProgramDirectory();
#else
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/lumivo";
    const std::string home = HomeDirectory();
    if (home.empty()) return "";
    return home + "/.config/lumivo";
#endif
}

bool EnsureDirectory(const std::string& dir) {
    if (dir.empty()) return false;
    if (IsDirectory(dir)) {
        TightenSettingsDirectory(dir);  // what could not be narrowed the file checks refuse
        return true;
    }
    // Create the parents first: walk every separator after the first character.
    for (size_t i = 1; i < dir.size(); ++i) {
        if (!IsPathSeparator(dir[i]) || IsPathSeparator(dir[i - 1])) continue;
        const std::string parent = dir.substr(0, i);
        if (!IsDirectory(parent) && MakeOneDirectory(parent) != 0 && errno != EEXIST) {
            return false;
        }
    }
    if (MakeOneDirectory(dir) != 0 && errno != EEXIST) return false;
    return IsDirectory(dir);
}

bool WriteFileOwnerOnly(const std::string& path, const uint8_t* data, size_t size,
                        FileProblem* problem) {
    FileProblem found = CheckSettingsDirectory(DirectoryOf(path));
    if (found == FileProblem::kNone) found = CheckReplaceable(path);
    if (found == FileProblem::kNone) found = WriteBeside(path, data, size);
    if (problem) *problem = found;
    return found == FileProblem::kNone;
}

bool TouchFileOwnerOnly(const std::string& path, FileProblem* problem) {
    FileProblem found = FileProblem::kNone;
    CFileDescriptor file(OpenSettingsFile(path, O_WRONLY | O_CREAT, found));
    if (file.IsOpen() && !file.Close()) found = FileProblem::kUnwritable;
    if (problem) *problem = found;
    return found == FileProblem::kNone;
}

std::optional<FileBytes> ReadFileBytes(const std::string& path, size_t maxBytes,
                                       FileProblem* problem) {
    FileProblem found = FileProblem::kNone;
    auto result = ReadOpened(path, maxBytes, found);
    if (problem) *problem = found;
    return result;
}

int64_t FileSize(const std::string& path, FileProblem* problem) {
    FileProblem found = FileProblem::kNone;
    const auto file = ReadOpened(path, 0, found);
    if (problem) *problem = found;
    return file ? static_cast<int64_t>(file->totalSize) : -1;
}

std::string SetAsideSettingsFile(const std::string& path, FileProblem problem) {
    if (IsRefusal(problem)) {
        const std::string dir = DirectoryOf(path);
        const FileProblem dirProblem = CheckSettingsDirectory(dir);
        const bool inDirectory = IsRefusal(dirProblem);
        return std::string(inDirectory ? "Settings directory " : "Settings file ") +
               (inDirectory ? dir : path) + " refused (" +
               FileProblemText(inDirectory ? dirProblem : problem, inDirectory) +
               "); using defaults, nothing saved.";
    }
    if (problem != FileProblem::kDamaged && problem != FileProblem::kUnreadable) return "";
    // Only a file the save may replace is moved away; one its owner made read-only stays.
    const std::string kept = FreeBadName(path);
    const bool keptIt =
        !kept.empty() && CheckReplaceable(path) == FileProblem::kNone && MoveToFreeName(path, kept);
    if (keptIt) FlushDirectory(DirectoryOf(path));
    if (problem == FileProblem::kDamaged) {
        return keptIt ? "Damaged settings file kept as " + kept + "; using defaults."
                      : "Damaged settings file " + path + " left as it is; using defaults.";
    }
    return keptIt ? "Unreadable settings file kept as " + kept + "; using defaults."
                  : "Cannot read settings file " + path + "; using defaults.";
}

void RemoveLeftoverTemporaries(const std::string& path) {
    const std::string dir = DirectoryOf(path);
    if (CheckSettingsDirectory(dir) != FileProblem::kNone) return;
    size_t cut = path.size();
    while (cut > 0 && !IsPathSeparator(path[cut - 1])) --cut;
    const std::string base = path.substr(cut);
    std::error_code error;
    std::filesystem::directory_iterator it(dir, error);
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        const std::string name = it->path().filename().string();
        const long owner = TemporaryOwner(name, base);
        if (owner < 0) continue;
        const std::string leftover = path.substr(0, cut) + name;
        if (IsLeftoverTemporary(leftover, owner)) unlink(leftover.c_str());
    }
}

void IgnoreFileSizeSignal() {
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

}  // namespace lumivo
