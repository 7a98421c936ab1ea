// The Qt timers pass the cases of every timer service.
#include "platform/qt/qt_timers.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/platform/qt_test_support.h"
#include "tests/platform/timer_cases.h"

namespace lumivo {
namespace {

struct QtTimerRig {
    using Timers = QtTimers;

    QtTimerRig() { test::EnsureQtApp(); }
    [[nodiscard]] bool Ready() const { return true; }
    bool RunUntil(const std::function<bool()>& done, int timeoutMs) {
        return test::RunUntil(done, timeoutMs);
    }
};

}  // namespace

namespace test {
INSTANTIATE_TYPED_TEST_SUITE_P(Qt, TimerCases, QtTimerRig);
}  // namespace test

}  // namespace lumivo
