// Test support: a private Xvfb for one test. It picks a free display number itself
// (-displayfd), so tests running in parallel never meet; DISPLAY and XDG_RUNTIME_DIR of this
// process are set to it, so that Xlib, Qt and child programs started afterwards use it.
//
//     XvfbServer xvfb("1024x768x24");
//     ASSERT_TRUE(xvfb.Started()) << xvfb.Log();
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace lumivo::testing_support {

class XvfbServer {
  public:
    // How long Xvfb may take to come up on a loaded machine.
    static constexpr std::chrono::seconds kStartTimeout{30};

    // Starts "Xvfb -noreset -nolisten tcp -screen 0 SCREEN EXTRA..." (SCREEN as WxHxD).
    explicit XvfbServer(const std::string& screen = "640x480x24",
                        const std::vector<std::string>& extra = {}) {
        char dirTemplate[] = "/tmp/lumivo-xvfb-XXXXXX";
        if (::mkdtemp(dirTemplate) == nullptr) return;
        m_sRuntimeDir = dirTemplate;  // mkdtemp makes it 0700, as XDG_RUNTIME_DIR must be
        m_sLogPath = m_sRuntimeDir + "/xvfb.log";
        int fds[2];
        if (::pipe(fds) != 0) return;
        m_nPid = ::fork();
        if (m_nPid == 0) ExecXvfb(fds[1], screen, extra);  // never returns
        ::close(fds[1]);
        if (m_nPid > 0) ReadDisplayNumber(fds[0]);
        ::close(fds[0]);
        if (m_sDisplay.empty()) return;
        ::setenv("DISPLAY", m_sDisplay.c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", m_sRuntimeDir.c_str(), 1);
    }

    ~XvfbServer() {
        Kill();
        std::error_code ignored;
        if (!m_sRuntimeDir.empty()) std::filesystem::remove_all(m_sRuntimeDir, ignored);
    }
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // True once the server accepts connections on Display().
    [[nodiscard]] bool Started() const { return !m_sDisplay.empty(); }
    // ":N"
    [[nodiscard]] const std::string& Display() const { return m_sDisplay; }
    [[nodiscard]] const std::string& RuntimeDir() const { return m_sRuntimeDir; }
    [[nodiscard]] pid_t Pid() const { return m_nPid; }
    // What Xvfb wrote on its standard error, for a failure message.
    [[nodiscard]] std::string Log() const {
        std::ifstream in(m_sLogPath);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // Stops the server's process as a hung X server stands: its connections stay open and
    // nothing is answered. Returns once the process is stopped (false when it never was).
    bool Freeze() {
        if (m_nPid <= 0 || ::kill(m_nPid, SIGSTOP) != 0) return false;
        const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
        while (!IsStopped()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    // True while the server's process is stopped (its state in /proc/PID/stat is T).
    [[nodiscard]] bool IsStopped() const {
        std::ifstream in("/proc/" + std::to_string(m_nPid) + "/stat");
        const std::string stat{std::istreambuf_iterator<char>(in),
                               std::istreambuf_iterator<char>()};
        const size_t close = stat.rfind(')');
        return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'T';
    }
    // Lets a frozen server go on.
    void Thaw() {
        if (m_nPid > 0) ::kill(m_nPid, SIGCONT);
    }

    // Ends the server now with sig (SIGKILL after 10 s) and reaps it; idempotent. A frozen
    // server is let go on, so that it takes the signal at once.
    void Kill(int sig = SIGTERM) {
        if (m_nPid <= 0) return;
        ::kill(m_nPid, sig);
        ::kill(m_nPid, SIGCONT);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        int status = 0;
        while (::waitpid(m_nPid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(m_nPid, SIGKILL);
                ::waitpid(m_nPid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        m_nPid = -1;
    }

  private:
    [[noreturn]] void ExecXvfb(int displayFd, const std::string& screen,
                               const std::vector<std::string>& extra) {
        const int devNull = ::open("/dev/null", O_RDWR);
        const int log = ::open(m_sLogPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (devNull >= 0) {
            ::dup2(devNull, 0);
            ::dup2(devNull, 1);
        }
        if (log >= 0) ::dup2(log, 2);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // a test that dies leaves no server behind
        std::vector<std::string> args = {"Xvfb",     "-displayfd", std::to_string(displayFd),
                                         "-noreset", "-nolisten",  "tcp",
                                         "-screen",  "0",          screen};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        ::execvp("Xvfb", argv.data());
        ::_exit(127);
    }

    // Xvfb writes its display number and a newline to the descriptor once it is ready.
    void ReadDisplayNumber(int fd) {
        std::string text;
        const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
        while (text.find('\n') == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd pfd{fd, POLLIN, 0};
            if (::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) break;
            char buffer[32];
            const ssize_t n = ::read(fd, buffer, sizeof(buffer));
            if (n <= 0) break;  // Xvfb ended without a display
            text.append(buffer, static_cast<size_t>(n));
        }
        if (text.find('\n') == std::string::npos || text.front() < '0' || text.front() > '9') {
            Kill();
            return;
        }
        m_sDisplay = ":" + text.substr(0, text.find('\n'));
    }

    pid_t m_nPid = -1;
    std::string m_sDisplay;
    std::string m_sRuntimeDir;
    std::string m_sLogPath;
};

}  // namespace lumivo::testing_support
