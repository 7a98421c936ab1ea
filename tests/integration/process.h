// Test support: a child program with its standard input and output on pipes, and a temporary
// configuration directory, so that integration tests drive the real binaries.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace lumivo::testing_support {

// A fresh directory under the system's temporary directory, removed again on destruction.
class TempDir {
  public:
    explicit TempDir(const std::string& tag);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    [[nodiscard]] const std::string& Path() const { return m_sPath; }

  private:
    std::string m_sPath;
};

class ChildProcess {
  public:
    // Starts program with args; env entries are added to (or replace in) the environment.
    ChildProcess(const std::string& program, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Writes text to the child's standard input.
    void Write(const std::string& text);
    void CloseInput();
    // Waits up to timeout for a whole line on standard output; false on timeout or end.
    bool ReadLine(std::string& line, std::chrono::milliseconds timeout);
    // Reads lines until one equals text (true) or the timeout passes; every line read is kept.
    bool WaitForLine(const std::string& text, std::chrono::milliseconds timeout);
    // The same for the first line that starts with prefix; the line is stored in found.
    bool WaitForLineStartingWith(const std::string& prefix, std::chrono::milliseconds timeout,
                                 std::string* found = nullptr);
    // Sends sig and waits for the exit; returns the exit status (-1 when killed by a signal).
    int Stop(int sig = SIGTERM, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Waits for the child to exit by itself; -2 on timeout.
    int Wait(std::chrono::milliseconds timeout);
    [[nodiscard]] const std::vector<std::string>& Lines() const { return m_vLines; }
    [[nodiscard]] pid_t Pid() const { return m_nPid; }

  private:
    bool WaitFor(const std::function<bool(const std::string&)>& match,
                 std::chrono::milliseconds timeout, std::string* found);

    pid_t m_nPid = -1;
    int m_nIn = -1;
    int m_nOut = -1;
    std::string m_sPending;
    std::vector<std::string> m_vLines;
    int m_nStatus = -3;
};

// A TCP port free on loopback now, below the range the kernel gives outgoing connections as
// their local ports (so that no connection made meanwhile can take it); bound to port 0 where
// that range leaves no room below it.
int FreeLoopbackPort();

}  // namespace lumivo::testing_support
