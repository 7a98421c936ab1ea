// Test support: file operations seen from an ordinary user's side. Root passes every permission
// check, and CI runs the tests as root, so the operations under test run in a child process
// that gives up root for kOrdinaryUserId (no account needed); run by an ordinary user, the
// child keeps that user. The child also bounds the operation: one that blocks (on a FIFO, say)
// is killed and reported instead of hanging the test.
#pragma once

#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace lumivo::testing_support {

inline constexpr uid_t kOrdinaryUserId = 4242;

inline bool RunningAsRoot() {
    return ::geteuid() == 0;
}

// The user the operations run as.
inline uid_t OperatingUser() {
    return RunningAsRoot() ? kOrdinaryUserId : ::geteuid();
}

// Makes path (not following a link) belong to the operating user.
inline void GiveToOperatingUser(const std::filesystem::path& path) {
    if (RunningAsRoot()) (void)::lchown(path.c_str(), kOrdinaryUserId, kOrdinaryUserId);
}

// Makes path belong to someone other than the operating user; false when that needs root.
inline bool GiveToAnotherUser(const std::filesystem::path& path) {
    return RunningAsRoot() && ::lchown(path.c_str(), 0, 0) == 0;
}

// A directory for scratch files that the operating user can reach: the system's temporary
// directory when every directory above it lets others pass, else the first of /var/tmp and
// /dev/shm that does (some sandboxes keep /tmp to root alone).
inline std::filesystem::path ReachableScratchBase() {
    const auto reachable = [](std::filesystem::path p) {
        for (p = std::filesystem::absolute(p);; p = p.parent_path()) {
            struct stat st {};
            if (::stat(p.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) return false;
            if (p == p.parent_path()) return true;
        }
    };
    std::error_code ec;
    const std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
    for (const std::filesystem::path& candidate :
         {temp, std::filesystem::path("/var/tmp"), std::filesystem::path("/dev/shm")}) {
        if (!candidate.empty() && reachable(candidate)) return candidate;
    }
    return temp;
}

// Runs operation as the operating user in a child process and returns the text it returned;
// empty when the child failed, or did not finish within the bound (it is then killed).
inline std::optional<std::string> RunAsOperatingUser(
    const std::function<std::string()>& operation,
    std::chrono::milliseconds bound = std::chrono::seconds(20)) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child < 0) return std::nullopt;
    if (child == 0) {
        ::close(pipeEnds[0]);
        if (RunningAsRoot() && (::setgroups(0, nullptr) != 0 || ::setgid(kOrdinaryUserId) != 0 ||
                                ::setuid(kOrdinaryUserId) != 0)) {
            ::_exit(3);
        }
        const std::string text = operation();
        const bool sent =
            ::write(pipeEnds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::_exit(sent ? 0 : 4);
    }
    ::close(pipeEnds[1]);
    std::string text;
    bool ended = false;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!ended) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd readable{pipeEnds[0], POLLIN, 0};
        if (left.count() <= 0) break;
        const int ready = ::poll(&readable, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        char chunk[512];
        const ssize_t got = ::read(pipeEnds[0], chunk, sizeof chunk);
        if (got > 0) text.append(chunk, static_cast<size_t>(got));
        ended = got == 0;
    }
    ::close(pipeEnds[0]);
    if (!ended) ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return text;
}

}  // namespace lumivo::testing_support
