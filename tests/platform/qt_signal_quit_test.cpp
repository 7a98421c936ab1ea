#include "platform/qt/qt_signal_quit.h"

#include <gtest/gtest.h>

#include <csignal>

#include "tests/platform/qt_test_support.h"

namespace lumivo {
namespace {

using test::RunFor;
using test::RunUntil;

TEST(QtSignalQuitTest, FirstSignalRunsTheCallbackOnceFromTheLoop) {
    test::EnsureQtApp();
    int quits = 0;
    InstallQuitOnSignals([&] { ++quits; });
    ASSERT_EQ(0, std::raise(SIGINT));
    EXPECT_EQ(0, quits) << "the callback runs from the event loop, not the signal handler";
    ASSERT_TRUE(RunUntil([&] { return quits == 1; }));
    ASSERT_EQ(0, std::raise(SIGTERM));
    RunFor(30);
    EXPECT_EQ(1, quits) << "a shutdown under way is not started again";

    int again = 0;
    InstallQuitOnSignals([&] { ++again; });
    ASSERT_EQ(0, std::raise(SIGTERM));
    ASSERT_TRUE(RunUntil([&] { return again == 1; }));
    EXPECT_EQ(1, quits);
}

// Counted inside the signal handler: a hook reaches only process-wide state.
volatile std::sig_atomic_t g_nHookCalls = 0;
void CountHookCall() {
    g_nHookCalls = g_nHookCalls + 1;
}

TEST(QtSignalQuitTest, HookRunsInsideTheHandlerBeforeTheLoopHearsOfTheSignal) {
    test::EnsureQtApp();
    int quits = 0;
    InstallQuitOnSignals([&] { ++quits; });
    SetQuitSignalHook(&CountHookCall);
    g_nHookCalls = 0;
    ASSERT_EQ(0, std::raise(SIGTERM));
    // Both at once, with the loop not run yet: a thread held up elsewhere still hears of it.
    EXPECT_EQ(1, g_nHookCalls);
    EXPECT_TRUE(QuitSignalArrived());
    EXPECT_EQ(0, quits);
    ASSERT_TRUE(RunUntil([&] { return quits == 1; }));
    SetQuitSignalHook(nullptr);
    ASSERT_EQ(0, std::raise(SIGINT));
    EXPECT_EQ(1, g_nHookCalls) << "a removed hook is not called";
    RunFor(30);
}

}  // namespace
}  // namespace lumivo
