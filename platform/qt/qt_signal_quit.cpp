#include "platform/qt/qt_signal_quit.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <memory>

namespace lumivo {

namespace {

// The self-pipe. A signal handler can reach nothing but process-wide state, so its two
// descriptors are that state; they are set once and never change afterwards.
int g_nWakeFd = -1;   // written by the signal handler
int g_nWatchFd = -1;  // watched on the Qt thread
// Also the handler's: the hook it calls and whether it ran.
std::atomic<void (*)()> g_pHook{nullptr};
static_assert(std::atomic<void (*)()>::is_always_lock_free, "read inside a signal handler");
volatile sig_atomic_t g_bArrived = 0;

void OnQuitSignal(int /*signal*/) {
    const int saved = errno;
    g_bArrived = 1;
    if (void (*hook)() = g_pHook.load()) hook();
    const char byte = 1;
    // A full pipe already holds a wake-up, so a failed write loses nothing.
    [[maybe_unused]] const ssize_t written = ::write(g_nWakeFd, &byte, 1);
    errno = saved;
}

bool OpenPipe() {
    if (g_nWakeFd >= 0) return true;
    int fds[2];
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return false;
    g_nWatchFd = fds[0];
    g_nWakeFd = fds[1];
    return true;
}

void Drain(int fd) {
    char buffer[64];
    while (::read(fd, buffer, sizeof buffer) > 0) {
    }
}

}  // namespace

void InstallQuitOnSignals(std::function<void()> onQuit) {
    static QPointer<QSocketNotifier> s_notifier;
    if (!OpenPipe()) return;
    if (s_notifier) {
        // The callback may be calling this from inside the notifier's own signal.
        s_notifier->setEnabled(false);
        QObject::disconnect(s_notifier, nullptr, nullptr, nullptr);
        s_notifier->deleteLater();
    }
    Drain(g_nWatchFd);  // a signal from before this call is not for the new callback

    auto notifier =
        new QSocketNotifier(g_nWatchFd, QSocketNotifier::Read, QCoreApplication::instance());
    struct Watch {
        std::function<void()> onQuit;
        bool bFired = false;
    };
    auto watch = std::make_shared<Watch>(Watch{std::move(onQuit)});
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [watch] {
        Drain(g_nWatchFd);
        if (watch->bFired) return;
        watch->bFired = true;
        if (watch->onQuit) watch->onQuit();
    });
    s_notifier = notifier;

    struct sigaction action = {};
    action.sa_handler = OnQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

void SetQuitSignalHook(void (*hook)()) {
    g_pHook = hook;
}

bool QuitSignalArrived() {
    return g_bArrived != 0;
}

}  // namespace lumivo
