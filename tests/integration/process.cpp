#include "tests/integration/process.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

namespace lumivo::testing_support {

TempDir::TempDir(const std::string& tag) {
    std::string pattern = std::filesystem::temp_directory_path() / ("lumivo-" + tag + "-XXXXXX");
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back(0);
    if (::mkdtemp(buf.data()) != nullptr) m_sPath = buf.data();
}

TempDir::~TempDir() {
    std::error_code ignored;
    if (!m_sPath.empty()) std::filesystem::remove_all(m_sPath, ignored);
}

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& env) {
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    m_nPid = ::fork();
    if (m_nPid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        for (const auto& [key, value] : env) ::setenv(key.c_str(), value.c_str(), 1);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    m_nIn = in[1];
    m_nOut = out[0];
}

ChildProcess::~ChildProcess() {
    if (m_nPid > 0 && m_nStatus == -3) Stop(SIGKILL);
    if (m_nIn >= 0) ::close(m_nIn);
    if (m_nOut >= 0) ::close(m_nOut);
}

void ChildProcess::Write(const std::string& text) {
    size_t done = 0;
    while (m_nIn >= 0 && done < text.size()) {
        const ssize_t n = ::write(m_nIn, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

void ChildProcess::CloseInput() {
    if (m_nIn >= 0) ::close(m_nIn);
    m_nIn = -1;
}

bool ChildProcess::ReadLine(std::string& line, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const size_t nl = m_sPending.find('\n');
        if (nl != std::string::npos) {
            line = m_sPending.substr(0, nl);
            m_sPending.erase(0, nl + 1);
            m_vLines.push_back(line);
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0 || m_nOut < 0) return false;
        pollfd p{m_nOut, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char buf[4096];
        const ssize_t n = ::read(m_nOut, buf, sizeof buf);
        if (n <= 0) return false;
        m_sPending.append(buf, static_cast<size_t>(n));
    }
}

bool ChildProcess::WaitForLine(const std::string& text, std::chrono::milliseconds timeout) {
    return WaitFor([&](const std::string& line) { return line == text; }, timeout, nullptr);
}

bool ChildProcess::WaitForLineStartingWith(const std::string& prefix,
                                           std::chrono::milliseconds timeout, std::string* found) {
    return WaitFor([&](const std::string& line) { return line.rfind(prefix, 0) == 0; }, timeout,
                   found);
}

bool ChildProcess::WaitFor(const std::function<bool(const std::string&)>& match,
                           std::chrono::milliseconds timeout, std::string* found) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    std::string line;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !ReadLine(line, left)) return false;
        if (match(line)) {
            if (found) *found = line;
            return true;
        }
    }
}

int ChildProcess::Wait(std::chrono::milliseconds timeout) {
    if (m_nStatus != -3) return m_nStatus;
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        int status = 0;
        if (::waitpid(m_nPid, &status, WNOHANG) == m_nPid) {
            m_nStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return m_nStatus;
        }
        ::usleep(5000);
    }
    return -2;
}

int ChildProcess::Stop(int sig, std::chrono::milliseconds timeout) {
    if (m_nPid <= 0) return -1;
    if (m_nStatus != -3) return m_nStatus;
    ::kill(m_nPid, sig);
    const int status = Wait(timeout);
    if (status == -2) {
        ::kill(m_nPid, SIGKILL);
        return Wait(std::chrono::seconds(5));
    }
    return status;
}

namespace {

// The kernel's range for the local ports of outgoing connections ("32768 60999" by default).
bool EphemeralRange(int& low, int& high) {
    std::ifstream in("/proc/sys/net/ipv4/ip_local_port_range");
    return static_cast<bool>(in >> low >> high);
}

// True when a listener could bind port on loopback now.
bool Bindable(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return free;
}

}  // namespace

int FreeLoopbackPort() {
    // Below the range of outgoing connections' local ports: a port the kernel picks (bind to
    // port 0) lies in that range, where any connection made meanwhile, by this test or another,
    // may take it before the server under test binds it.
    constexpr int kSpan = 12000;
    int low = 0;
    int high = 0;
    if (EphemeralRange(low, high) && low > kSpan + 1024) {
        static std::mt19937 s_random{std::random_device{}()};
        std::uniform_int_distribution<int> pick(low - kSpan, low - 1);
        for (int attempt = 0; attempt < 100; ++attempt) {
            const int port = pick(s_random);
            if (Bindable(port)) return port;
        }
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = -1;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
        port = ntohs(addr.sin_port);
    }
    ::close(fd);
    return port;
}

}  // namespace lumivo::testing_support
