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

}  // namespace
}  // namespace lumivo
