// Test support: a private headless sway for one test, on a runtime directory of its own, run as
// the ordinary user (sway refuses to run as root; CI runs the tests as root). Its Wayland socket
// and its IPC socket live in that directory; clients reach them through ClientEnv() (root
// passes the directory's and the socket's permissions). Everything sway starts is in its
// process group and ends with it.
//
//     HeadlessSway sway(640, 480);
//     ASSERT_TRUE(sway.Started()) << sway.Log();
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/as_ordinary_user.h"

namespace lumivo::testing_support {

class HeadlessSway {
  public:
    // How long sway may take to come up on a loaded machine.
    static constexpr std::chrono::seconds kStartTimeout{30};

    // Starts sway with one headless output of width x height, a plain background, no borders,
    // focus moved by clicks only, and the extra configuration lines.
    HeadlessSway(int width, int height, const std::string& extraConfig = {}) {
        const std::string base = (ReachableScratchBase() / "lumivo-sway-XXXXXX").string();
        std::vector<char> dirTemplate(base.begin(), base.end());
        dirTemplate.push_back('\0');
        if (::mkdtemp(dirTemplate.data()) == nullptr) return;
        m_sDir = dirTemplate.data();
        GiveToOperatingUser(m_sDir);
        const std::string config = m_sDir + "/config";
        {
            std::ofstream out(config);
            out << "output HEADLESS-1 resolution " << width << "x" << height
                << " position 0 0 bg #336699 solid_color\n"
                << "default_border none\nfocus_follows_mouse no\nfocus_on_window_activation none\n"
                << extraConfig << "\n";
        }
        GiveToOperatingUser(config);
        m_nPid = ::fork();
        if (m_nPid == 0) ExecSway(config);  // never returns
        if (m_nPid <= 0) return;
        ::setpgid(m_nPid, m_nPid);  // as the child does: a group of its own before any signal
        WaitForSockets();
    }

    ~HeadlessSway() {
        Kill(SIGKILL);
        std::error_code ignored;
        if (!m_sDir.empty()) std::filesystem::remove_all(m_sDir, ignored);
    }
    HeadlessSway(const HeadlessSway&) = delete;
    HeadlessSway& operator=(const HeadlessSway&) = delete;

    // True once the Wayland and IPC sockets are there.
    [[nodiscard]] bool Started() const { return !m_sIpcSocket.empty(); }
    [[nodiscard]] const std::string& RuntimeDir() const { return m_sDir; }
    [[nodiscard]] static std::string SocketName() { return kSocketName; }
    [[nodiscard]] pid_t Pid() const { return m_nPid; }
    // What sway wrote, for a failure message.
    [[nodiscard]] std::string Log() const {
        std::ifstream in(m_sDir + "/sway.log");
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // The environment of a Wayland client of this sway (no X display).
    [[nodiscard]] std::map<std::string, std::string> ClientEnv() const {
        return {{"XDG_RUNTIME_DIR", m_sDir},
                {"WAYLAND_DISPLAY", kSocketName},
                {"DISPLAY", ""},
                {"SWAYSOCK", m_sIpcSocket}};
    }
    // Sets this process's environment to ClientEnv(), for the Wayland library.
    void EnterAsClient() const {
        for (const auto& [name, value] : ClientEnv()) ::setenv(name.c_str(), value.c_str(), 1);
    }

    // Runs swaymsg with args against this sway and returns its standard output (empty when it
    // failed).
    [[nodiscard]] std::string Message(const std::vector<std::string>& args) const {
        std::string command = "swaymsg -s '" + m_sIpcSocket + "'";
        for (const std::string& arg : args) command += " '" + arg + "'";
        std::FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
        if (pipe == nullptr) return {};
        std::string out;
        char chunk[4096];
        size_t got = 0;
        while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, got);
        return ::pclose(pipe) == 0 ? out : std::string();
    }

    // Ends sway and everything it started with sig, then reaps it; idempotent. Sway is reaped
    // last: until then its number stays taken, so the group signalled is never another's.
    void Kill(int sig = SIGTERM) {
        if (m_nPid <= 0) return;
        ::kill(-m_nPid, sig);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        siginfo_t info{};
        while (true) {
            info.si_pid = 0;
            if (::waitid(P_PID, static_cast<id_t>(m_nPid), &info, WEXITED | WNOHANG | WNOWAIT) !=
                    0 ||
                info.si_pid == m_nPid) {
                break;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                break;  // the SIGKILL below ends it
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::kill(-m_nPid, SIGKILL);  // whatever sway started and left in its group
        int status = 0;
        ::waitpid(m_nPid, &status, 0);
        m_nPid = -1;
    }

  private:
    static constexpr const char* kSocketName = "wayland-1";

    [[noreturn]] void ExecSway(const std::string& config) {
        ::setpgid(0, 0);
        const int devNull = ::open("/dev/null", O_RDWR);
        const int log = ::open((m_sDir + "/sway.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (devNull >= 0) {
            ::dup2(devNull, 0);
            ::dup2(devNull, 1);
        }
        if (log >= 0) ::dup2(log, 2);
        if (RunningAsRoot() && (::setgroups(0, nullptr) != 0 || ::setgid(kOrdinaryUserId) != 0 ||
                                ::setuid(kOrdinaryUserId) != 0)) {
            ::_exit(3);
        }
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // a test that dies leaves no compositor behind
        if (::chdir(m_sDir.c_str()) != 0) ::_exit(4);
        const std::string runtime = "XDG_RUNTIME_DIR=" + m_sDir;
        const std::string home = "HOME=" + m_sDir;
        std::vector<std::string> env = {"PATH=/usr/local/bin:/usr/bin:/bin",
                                        home,
                                        runtime,
                                        "WLR_BACKENDS=headless",
                                        "WLR_RENDERER=pixman",
                                        "WLR_LIBINPUT_NO_DEVICES=1",
                                        "WLR_HEADLESS_OUTPUTS=1",
                                        "WAYLAND_DISPLAY=",
                                        "DISPLAY="};
        std::vector<std::string> args = {"sway", "-c", config};
        std::vector<char*> argv;
        std::vector<char*> envp;
        for (std::string& arg : args) argv.push_back(arg.data());
        for (std::string& e : env) envp.push_back(e.data());
        argv.push_back(nullptr);
        envp.push_back(nullptr);
        ::execve("/usr/bin/sway", argv.data(), envp.data());
        ::_exit(127);
    }

    // The sockets appear once sway has set itself up; nothing announces them.
    void WaitForSockets() {
        const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(m_nPid, &status, WNOHANG) == m_nPid) {
                m_nPid = -1;
                return;
            }
            std::error_code ec;
            std::string ipc;
            for (const auto& entry : std::filesystem::directory_iterator(m_sDir, ec)) {
                const std::string name = entry.path().filename().string();
                if (name.rfind("sway-ipc.", 0) == 0) ipc = entry.path().string();
            }
            if (!ipc.empty() && std::filesystem::exists(m_sDir + "/" + kSocketName, ec)) {
                m_sIpcSocket = ipc;
                // The IPC answers once the configuration (the output's mode) has been applied.
                if (!Message({"-t", "get_outputs"}).empty()) return;
                m_sIpcSocket.clear();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    std::string m_sDir;
    std::string m_sIpcSocket;
    pid_t m_nPid = -1;
};

}  // namespace lumivo::testing_support
