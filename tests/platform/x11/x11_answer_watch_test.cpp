// The watch on whether an X display answers, on a private Xvfb: while the display answers, the
// answers are counted and nothing is shut; when its process is stopped, a round trip that waits
// for it on a watched connection returns with the connection broken, both without and after a
// quit, and a descriptor no longer watched is left alone.
// gtest first: Xlib defines macros (None, Bool, Status) that its headers use as names.
#include <gtest/gtest.h>

#include "platform/x11/x11_answer_watch.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/x11/x11_display.h"
#include "tests/support/xvfb_server.h"

namespace lumivo {
namespace {

using testing_support::XvfbServer;
using namespace std::chrono_literals;

// Bound for a loaded 2-core machine running the sanitizer build; the wait ends at its event.
constexpr auto kEventBound = 30s;

// True when the reading side of fd has been shut (or its peer closed).
bool ReadSideShut(int fd) {
    pollfd entry{fd, POLLRDHUP, 0};
    return ::poll(&entry, 1, 0) == 1 && (entry.revents & POLLRDHUP) != 0;
}

// Two connected sockets, closed at the end.
struct SocketPair {
    SocketPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0); }
    ~SocketPair() {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    int fds[2] = {-1, -1};
};

class X11AnswerWatchTest : public testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(xvfb.Started()) << xvfb.Log(); }

    XvfbServer xvfb{"320x240x24"};
};

TEST_F(X11AnswerWatchTest, CountsAnswersAndShutsNothingWhileTheDisplayAnswers) {
    SocketPair pair;
    CX11AnswerWatch watch(xvfb.Display());
    ASSERT_TRUE(watch.IsWatching());
    EXPECT_FALSE(CX11AnswerWatch(xvfb.Display()).IsWatching()) << "one watch at a time";
    ASSERT_TRUE(watch.Watch(pair.fds[0]));
    // Four answers, a second apart, span the time a question may wait unanswered.
    const auto end = std::chrono::steady_clock::now() + kEventBound;
    while (watch.Answers() < 4 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_GE(watch.Answers(), 4u);
    EXPECT_EQ(watch.State(), CX11AnswerWatch::Outcome::kWatching);
    EXPECT_FALSE(ReadSideShut(pair.fds[0]));
}

struct FrozenCase {
    const char* name;
    bool quit;  // a quit was asked for right after the display stopped
    CX11AnswerWatch::Outcome outcome;
};

class X11AnswerWatchFrozenTest : public X11AnswerWatchTest,
                                 public testing::WithParamInterface<FrozenCase> {};

TEST_P(X11AnswerWatchFrozenTest, RoundTripOnAStoppedDisplayReturnsBroken) {
    CX11Display display(xvfb.Display());
    ASSERT_TRUE(display.IsOpen());
    SocketPair pair;
    CX11AnswerWatch watch(xvfb.Display());
    ASSERT_TRUE(watch.IsWatching());
    ASSERT_TRUE(watch.Watch(display.ConnectionFd()));
    ASSERT_TRUE(watch.Watch(pair.fds[0]));
    watch.Unwatch(pair.fds[0]);

    ASSERT_TRUE(xvfb.Freeze());
    if (GetParam().quit) CX11AnswerWatch::NoteQuitRequested();
    // Waits for the stopped server without a limit of its own, until the watch shuts it.
    display.BeginErrorTrap();
    EXPECT_EQ(display.EndErrorTrap(), -1);
    EXPECT_TRUE(display.IsLost());
    EXPECT_TRUE(xvfb.IsStopped()) << "the display's process ended instead of staying stopped";
    EXPECT_EQ(watch.State(), GetParam().outcome);
    EXPECT_FALSE(ReadSideShut(pair.fds[0])) << "a descriptor no longer watched was shut";
    xvfb.Thaw();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, X11AnswerWatchFrozenTest,
    testing::Values(FrozenCase{"NoQuit", false, CX11AnswerWatch::Outcome::kNoAnswer},
                    FrozenCase{"AfterAQuit", true, CX11AnswerWatch::Outcome::kNoAnswerAtQuit}),
    [](const testing::TestParamInfo<FrozenCase>& param) { return param.param.name; });

}  // namespace
}  // namespace lumivo
