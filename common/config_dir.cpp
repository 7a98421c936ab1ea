#include "common/config_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#ifdef _WIN32
#include <direct.h>
#include <io.h>

#include "platform/program_directory.h"
#else
#include <pwd.h>
#include <unistd.h>
#endif

namespace lumivo {

namespace {

#ifdef _WIN32
constexpr int kBinary = O_BINARY;
constexpr int kCloseOnExec = 0;
constexpr int kOwnerReadWrite = _S_IREAD | _S_IWRITE;
int MakeOneDirectory(const std::string& dir) {
    return _mkdir(dir.c_str());
}
#else
constexpr int kBinary = 0;
constexpr int kCloseOnExec = O_CLOEXEC;
constexpr mode_t kOwnerReadWrite = S_IRUSR | S_IWUSR;
int MakeOneDirectory(const std::string& dir) {
    return mkdir(dir.c_str(), S_IRWXU);
}
#endif

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsSeparator(char c) {
#ifdef _WIN32
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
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

int OpenOwnerOnly(const std::string& path, int flags) {
    int fd;
    do {
        fd = open(path.c_str(), flags | kBinary | kCloseOnExec, kOwnerReadWrite);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// An existing file that group or others may use is narrowed to owner read and write.
bool RestrictToOwner(int fd) {
#ifdef _WIN32
    (void)fd;
    return true;
#else
    struct stat st {};
    if (fstat(fd, &st) != 0) return false;
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) == 0) return true;
    return fchmod(fd, kOwnerReadWrite) == 0;
#endif
}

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
    if (IsDirectory(dir)) return true;
    // Create the parents first: walk every separator after the first character.
    for (size_t i = 1; i < dir.size(); ++i) {
        if (!IsSeparator(dir[i]) || IsSeparator(dir[i - 1])) continue;
        const std::string parent = dir.substr(0, i);
        if (!IsDirectory(parent) && MakeOneDirectory(parent) != 0 && errno != EEXIST) {
            return false;
        }
    }
    if (MakeOneDirectory(dir) != 0 && errno != EEXIST) return false;
    return IsDirectory(dir);
}

bool WriteFileOwnerOnly(const std::string& path, const uint8_t* data, size_t size) {
    CFileDescriptor file(OpenOwnerOnly(path, O_WRONLY | O_CREAT | O_TRUNC));
    if (!file.IsOpen()) return false;
    if (!RestrictToOwner(file.Get())) return false;
    if (!WriteAll(file.Get(), data, size)) return false;
    return file.Close();
}

bool TouchFileOwnerOnly(const std::string& path) {
    CFileDescriptor file(OpenOwnerOnly(path, O_WRONLY | O_CREAT));
    if (!file.IsOpen()) return false;
    if (!RestrictToOwner(file.Get())) return false;
    return file.Close();
}

std::optional<FileBytes> ReadFileBytes(const std::string& path, size_t maxBytes) {
    CFileDescriptor file(OpenOwnerOnly(path, O_RDONLY));
    if (!file.IsOpen()) return std::nullopt;
    struct stat st {};
    if (fstat(file.Get(), &st) != 0 || S_ISDIR(st.st_mode)) return std::nullopt;
    FileBytes result;
    result.totalSize = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
    result.bytes.resize(static_cast<size_t>(std::min<uint64_t>(maxBytes, result.totalSize)));
    size_t done = 0;
    while (done < result.bytes.size()) {
        const auto n =
            read(file.Get(), result.bytes.data() + done,
                 static_cast<unsigned>(std::min<size_t>(result.bytes.size() - done, 1u << 30)));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;  // the file shrank since it was measured
        done += static_cast<size_t>(n);
    }
    result.bytes.resize(done);
    return result;
}

int64_t FileSize(const std::string& path) {
    CFileDescriptor file(OpenOwnerOnly(path, O_RDONLY));
    if (!file.IsOpen()) return -1;
    struct stat st {};
    if (fstat(file.Get(), &st) != 0 || S_ISDIR(st.st_mode)) return -1;
    return static_cast<int64_t>(st.st_size);
}

}  // namespace lumivo
