#include "platform/x11/x11_answer_watch.h"

#include <sys/socket.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>

#include "common/diagnostics.h"

namespace lumivo {
namespace {

constexpr int kTickSignal = SIGALRM;
// GetInputFocus: the smallest request with a reply; opcode 43, one 4-byte unit long.
constexpr uint8_t kQuestionOpcode = 43;
// Every reply of the core protocol, and every error and event, is 32 bytes at least.
constexpr size_t kAnswerBytes = 32;

static_assert(std::atomic<int64_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "a signal handler may use only lock-free atomics");

// The watch's state. A signal handler reaches nothing but process-wide state; the handler's own
// part is touched by the handler only (it runs on one thread, its signal blocked while it runs)
// and by the owner while no signal can come.
struct WatchState {
    std::atomic<bool> bRunning{false};
    std::atomic<int> nProbeFd{-1};
    std::atomic<int> watched[CX11AnswerWatch::kMaxWatched];
    std::atomic<int64_t> nQuitAt{-1};  // when a quit was asked for; -1: not
    std::atomic<int> nOutcome{static_cast<int>(CX11AnswerWatch::Outcome::kWatching)};
    std::atomic<unsigned long> nAnswers{0};
    timer_t timer{};
    // The handler's own.
    int64_t nAskedAt = -1;  // when the question now out was asked; -1: none is out
    int64_t nLastAskedAt = 0;
    size_t nBytesIn = 0;  // read since the question was asked
};
WatchState g_state;

int64_t NowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

void Arm(int64_t ms) {
    itimerspec due{};
    ms = std::max<int64_t>(ms, 1);
    due.it_value.tv_sec = static_cast<time_t>(ms / 1000);
    due.it_value.tv_nsec = static_cast<long>(ms % 1000) * 1000000;
    timer_settime(g_state.timer, 0, &due, nullptr);
}

void Finish(CX11AnswerWatch::Outcome outcome) {
    g_state.nOutcome = static_cast<int>(outcome);
    if (outcome == CX11AnswerWatch::Outcome::kStopped) return;
    for (std::atomic<int>& fd : g_state.watched) {
        const int watched = fd.load();
        if (watched >= 0) ::shutdown(watched, SHUT_RD);
    }
    ::shutdown(g_state.nProbeFd.load(), SHUT_RDWR);
}

// Reads what the display has sent. False when the connection ended or failed.
bool ReadAnswers() {
    uint8_t buffer[256];
    for (;;) {
        const ssize_t n = ::recv(g_state.nProbeFd.load(), buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            g_state.nBytesIn += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        return false;
    }
    if (g_state.nAskedAt >= 0 && g_state.nBytesIn >= kAnswerBytes) {
        g_state.nAskedAt = -1;
        g_state.nBytesIn = 0;
        g_state.nAnswers.fetch_add(1);
    }
    return true;
}

// Sends the question. False when the connection failed.
bool Ask(int64_t now) {
    // In the connection's own byte order, which xcb chose as the machine's.
    struct {
        uint8_t opcode = kQuestionOpcode;
        uint8_t unused = 0;
        uint16_t length = 1;
    } question;
    static_assert(sizeof question == 4);
    ssize_t n = 0;
    do {
        n = ::send(g_state.nProbeFd.load(), &question, sizeof question,
                   MSG_DONTWAIT | MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    // A display that reads nothing leaves no room at last; that counts as asked, unanswered.
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    if (n >= 0 && n != static_cast<ssize_t>(sizeof question)) return false;
    g_state.nAskedAt = now;
    g_state.nLastAskedAt = now;
    g_state.nBytesIn = 0;
    return true;
}

void Tick(int64_t now) {
    if (!g_state.bRunning.load() ||
        g_state.nOutcome.load() != static_cast<int>(CX11AnswerWatch::Outcome::kWatching)) {
        return;
    }
    const int64_t quitAt = g_state.nQuitAt.load();
    if (!ReadAnswers()) return Finish(CX11AnswerWatch::Outcome::kStopped);
    if (g_state.nAskedAt < 0 &&
        (quitAt >= 0 || now - g_state.nLastAskedAt >= CX11AnswerWatch::kAskEveryMs)) {
        if (!Ask(now)) return Finish(CX11AnswerWatch::Outcome::kStopped);
    }
    int64_t next = g_state.nLastAskedAt + CX11AnswerWatch::kAskEveryMs;
    if (g_state.nAskedAt >= 0) {
        const int64_t asked = g_state.nAskedAt;
        const int64_t noAnswer = asked + CX11AnswerWatch::kNoAnswerMs;
        const int64_t atQuit =
            quitAt >= 0 ? std::max(asked, quitAt) + CX11AnswerWatch::kQuitGraceMs : noAnswer;
        if (now >= std::min(noAnswer, atQuit)) {
            return Finish(atQuit < noAnswer ? CX11AnswerWatch::Outcome::kNoAnswerAtQuit
                                            : CX11AnswerWatch::Outcome::kNoAnswer);
        }
        // Looks in each second after the question, so that the next one follows on time.
        const int64_t every = CX11AnswerWatch::kAskEveryMs;
        const int64_t look = asked + every * ((now - asked) / every + 1);
        next = std::min({noAnswer, atQuit, look});
    }
    Arm(next - now);
    // A quit noted while this ran may have been armed for before the line above.
    if (g_state.nQuitAt.load() != quitAt) Arm(1);
}

void OnTickSignal(int /*signal*/) {
    const int saved = errno;
    Tick(NowMs());
    errno = saved;
}

}  // namespace

CX11AnswerWatch::CX11AnswerWatch(const std::string& name) {
    if (g_state.bRunning.load()) return;
    xcb_connection_t* connection = xcb_connect(name.empty() ? nullptr : name.c_str(), nullptr);
    if (xcb_connection_has_error(connection) != 0) {
        xcb_disconnect(connection);
        return;
    }
    sigevent event{};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = kTickSignal;
    event._sigev_un._tid = ::gettid();  // the handler then runs on the owner's thread only
    if (timer_create(CLOCK_MONOTONIC, &event, &g_state.timer) != 0) {
        xcb_disconnect(connection);
        return;
    }
    m_pConnection = connection;
    // From here on, the connection is the handler's: xcb never reads or writes it again.
    g_state.nProbeFd = xcb_get_file_descriptor(connection);
    for (std::atomic<int>& fd : g_state.watched) fd = -1;
    g_state.nQuitAt = -1;
    g_state.nOutcome = static_cast<int>(Outcome::kWatching);
    g_state.nAnswers = 0;
    g_state.nAskedAt = -1;
    g_state.nLastAskedAt = NowMs() - kAskEveryMs;  // asks on the first tick
    g_state.nBytesIn = 0;
    struct sigaction action = {};
    action.sa_handler = OnTickSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(kTickSignal, &action, &m_previous);
    g_state.bRunning = true;
    Arm(1);
}

CX11AnswerWatch::~CX11AnswerWatch() {
    if (m_pConnection == nullptr) return;
    // Blocked while the timer goes, then ignored, which drops a signal already sent.
    sigset_t tick;
    sigset_t before;
    sigemptyset(&tick);
    sigaddset(&tick, kTickSignal);
    pthread_sigmask(SIG_BLOCK, &tick, &before);
    g_state.bRunning = false;
    timer_delete(g_state.timer);
    ::signal(kTickSignal, SIG_IGN);
    ::sigaction(kTickSignal, &m_previous, nullptr);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    for (std::atomic<int>& fd : g_state.watched) fd = -1;
    g_state.nProbeFd = -1;
    xcb_disconnect(m_pConnection);
}

bool CX11AnswerWatch::Watch(int fd) {
    if (!IsWatching() || fd < 0) return false;
    for (std::atomic<int>& slot : g_state.watched) {
        int expected = -1;
        if (slot.compare_exchange_strong(expected, fd)) return true;
    }
    return false;
}

void CX11AnswerWatch::Unwatch(int fd) {
    if (!IsWatching() || fd < 0) return;
    for (std::atomic<int>& slot : g_state.watched) {
        int expected = fd;
        slot.compare_exchange_strong(expected, -1);
    }
}

unsigned long CX11AnswerWatch::Answers() const {
    return IsWatching() ? g_state.nAnswers.load() : 0;
}

CX11AnswerWatch::Outcome CX11AnswerWatch::State() const {
    if (!IsWatching()) return Outcome::kStopped;
    return static_cast<Outcome>(g_state.nOutcome.load());
}

void CX11AnswerWatch::ReportOutcome() const {
    const Outcome outcome = State();
    if (outcome != Outcome::kNoAnswer && outcome != Outcome::kNoAnswerAtQuit) return;
    ReportDiagnostic("display", "no answer within %d ms: its connections were shut",
                     outcome == Outcome::kNoAnswer ? kNoAnswerMs : kQuitGraceMs);
}

void CX11AnswerWatch::NoteQuitRequested() {
    if (!g_state.bRunning.load()) return;
    int64_t notYet = -1;
    if (g_state.nQuitAt.compare_exchange_strong(notYet, NowMs())) Arm(1);
}

}  // namespace lumivo
