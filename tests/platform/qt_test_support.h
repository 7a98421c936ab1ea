// Shared pieces of the Qt platform tests: one QCoreApplication for the test program and a
// bounded run of the event loop.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <functional>
#include <string>

#include "tests/platform/socket_event_log.h"

namespace lumivo::test {

// The application object every Qt test needs; made on first use and kept to the end.
inline void EnsureQtApp() {
    static int argc = 1;
    static char name[] = "platform_tests";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr) new QCoreApplication(argc, argv);
}

// Runs the event loop until done() holds or timeoutMs passed; whether done() held.
inline bool RunUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
    QTimer wake;  // makes sure the loop wakes up to look at done() again
    wake.start(2);
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Runs the event loop for ms milliseconds, whatever happens.
inline void RunFor(int ms) {
    RunUntil([] { return false; }, ms);
}

}  // namespace lumivo::test
