#include "client/linux/headless_client.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <string>

#include "client/connect_dialog.h"
#include "client/emulated_screen.h"
#include "client/headless_commands.h"
#include "client/lumivo_client.h"
#include "client/memory_back_buffer.h"
#include "client/snapshot_png.h"
#include "common/config_dir.h"
#include "common/printable_line.h"
#include "platform/qt/qt_signal_quit.h"
#include "platform/qt/qt_stream_socket.h"
#include "platform/qt/qt_tick_clock.h"
#include "platform/qt/qt_timers.h"

namespace lumivo {

namespace {

// Each text as one line; control characters (a server's text may carry any) become '?', so
// that nothing but the text reaches the terminal.
class ConsoleMessages final : public IMessageOutput {
  public:
    void ShowMessage(const std::string& text) override {
        std::fprintf(stdout, "%s\n", PrintableLine(text).c_str());
        std::fflush(stdout);
    }
};

// The view's "window": its modal run is the application's event loop.
class LoopWindow final : public IRemoteViewWindow {
  public:
    void EndView() override {
        if (!m_bEnded) QCoreApplication::exit(0);
        m_bEnded = true;
    }
    void Reset() { m_bEnded = false; }
    [[nodiscard]] bool Ended() const { return m_bEnded; }

  private:
    bool m_bEnded = false;
};

class CHeadlessClient final : public IRemoteViewRunner {
  public:
    explicit CHeadlessClient(const HeadlessOptions& options, const std::string& configDirectory)
        : m_options(options),
          m_screen(options.portrait),
          m_buffer([this](const CMemoryBackBuffer& b) { WriteSnapshot(b); }),
          m_client(ClientPlatform{m_sockets, m_clock, m_timers, m_messages, m_buffer, m_screen},
                   configDirectory) {}

    int Run() {
        if (!m_client.StartUp()) {
            m_messages.ShowMessage("Lumivo net init failed.");
            return 1;
        }
        QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(&input, &QSocketNotifier::activated, [this, &input] { ReadInput(input); });
        InstallQuitOnSignals([this] { EndByUser(); });
        ConnectFields fields = ConnectFieldsFromConfig(m_client.Config());
        fields.encrypt = m_options.encrypt;
        PressConnect(m_client, fields, *this);
        m_client.ShutDown();
        return m_bRan && m_bEndedByUser ? 0 : 1;
    }

    void RunRemoteView() override {
        m_bRan = true;
        m_bLoginSeen = false;
        m_window.Reset();
        m_client.View().OnInitDialog(m_window);
        QTimer pump;  // runs the waiting commands once they may run
        pump.setTimerType(Qt::PreciseTimer);
        QObject::connect(&pump, &QTimer::timeout, [this] { RunWaitingCommands(); });
        pump.start(kCommandPumpMs);
        if (!m_window.Ended()) QCoreApplication::exec();
        pump.stop();
        m_client.View().OnViewEnded();
        ReportUnsentCommands();
    }

  private:
    void EndByUser() {
        m_bEndedByUser = true;
        m_client.View().EndView();
    }

    void WriteSnapshot(const CMemoryBackBuffer& buffer) {
        if (!m_options.snapshotPath) return;
        const bool ok = WriteSnapshotPng(buffer.Bytes().data(), buffer.Width(), buffer.Height(),
                                         *m_options.snapshotPath);
        if (!ok && !m_bSnapshotFailed) {
            std::fprintf(stderr, "LumivoMobile: cannot write the snapshot %s\n",
                         PrintableLine(*m_options.snapshotPath).c_str());
        }
        m_bSnapshotFailed = !ok;
    }

    void ReadInput(QSocketNotifier& notifier) {
        char chunk[4096];
        const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) return;
        if (got <= 0) {
            notifier.setEnabled(false);  // end of input: the session goes on without commands
            return;
        }
        m_sPending.append(chunk, static_cast<size_t>(got));
        size_t newline;
        while ((newline = m_sPending.find('\n')) != std::string::npos) {
            const std::string line = m_sPending.substr(0, newline);
            m_sPending.erase(0, newline + 1);
            RunCommandLine(line);
        }
        if (m_sPending.size() > kMaxLine) {
            std::fprintf(stderr, "LumivoMobile: command line too long, ignored\n");
            m_sPending.clear();
        }
    }

    void RunCommandLine(const std::string& line) {
        const ParsedCommand parsed = ParseHeadlessCommand(line);
        if (!parsed.command) {
            if (!parsed.error.empty())
                std::fprintf(stderr, "LumivoMobile: %s\n", PrintableLine(parsed.error).c_str());
            return;
        }
        // quit waits its turn behind the commands before it once they can be sent; before the
        // login it ends the run at once (the waiting ones are reported as not sent).
        if (parsed.command->kind == HeadlessCommand::Kind::kQuit &&
            !m_client.Session().IsLoggedIn()) {
            return EndByUser();
        }
        m_queue.Add(*parsed.command);
        RunWaitingCommands();
    }

    void RunWaitingCommands() {
        if (m_window.Ended()) return;
        m_bLoginSeen = m_bLoginSeen || m_client.Session().IsLoggedIn();
        m_queue.RunReady(m_client.Session().IsLoggedIn(), m_client.State().input,
                         [this](const HeadlessCommand& command) { RunCommand(command); });
    }

    void ReportUnsentCommands() {
        const size_t unsent = m_queue.Discard();
        if (unsent == 0) return;
        std::fprintf(stderr, "LumivoMobile: %zu command%s not sent: the session ended %s\n", unsent,
                     unsent == 1 ? " was" : "s were",
                     m_bLoginSeen ? "first" : "before its login completed");
    }

    void RunCommand(const HeadlessCommand& command) {
        switch (command.kind) {
            case HeadlessCommand::Kind::kQuit:
                return EndByUser();
            case HeadlessCommand::Kind::kOrientation:
                return TurnDevice(m_client, m_screen, command.portrait);
            default:
                return ApplyHeadlessCommand(m_client, command, m_clock.GetTickCount());
        }
    }

    static constexpr size_t kMaxLine = 4096;
    // How often waiting commands are looked at: well within the view's 33 ms frame tick.
    static constexpr int kCommandPumpMs = 5;

    HeadlessOptions m_options;
    QtSocketFactory m_sockets;
    QtTickClock m_clock;
    QtTimers m_timers;
    ConsoleMessages m_messages;
    CEmulatedDeviceScreen m_screen;
    CMemoryBackBuffer m_buffer;
    LoopWindow m_window;
    CLumivoClient m_client;
    std::string m_sPending;
    CHeadlessCommandQueue m_queue;
    bool m_bRan = false;
    bool m_bLoginSeen = false;  // in the view that runs
    bool m_bEndedByUser = false;
    bool m_bSnapshotFailed = false;
};

}  // namespace

int RunHeadlessClient(const HeadlessOptions& options) {
    const std::string dir = DefaultConfigDirectory();
    if (dir.empty() || !EnsureDirectory(dir)) {
        std::fprintf(stderr,
                     "LumivoMobile: no configuration directory (set HOME or XDG_CONFIG_HOME)\n");
        return 1;
    }
    CHeadlessClient client(options, dir);
    return client.Run();
}

}  // namespace lumivo
