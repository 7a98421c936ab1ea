// Shared pieces of the Qt platform tests: one QCoreApplication for the test program, a bounded
// run of the event loop, and a socket event recorder with optional hooks.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <functional>
#include <string>

#include "platform/stream_socket.h"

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

// Counts every notification, remembers the order ('A', 'C', 'R', 'S', 'X' for close) and the
// last error of each kind, and runs a hook if one is set.
struct EventLog : ISocketEvents {
    int accepts = 0, connects = 0, receives = 0, sends = 0, closes = 0;
    int connectError = -1, closeError = -1;
    std::string order;
    std::function<void()> onAccept, onConnect, onReceive, onSend, onClose;

    void OnAccept(int) override { Note('A', accepts, onAccept); }
    void OnConnect(int error) override {
        connectError = error;
        Note('C', connects, onConnect);
    }
    void OnReceive(int) override { Note('R', receives, onReceive); }
    void OnSend(int) override { Note('S', sends, onSend); }
    void OnClose(int error) override {
        closeError = error;
        Note('X', closes, onClose);
    }

private:
    void Note(char letter, int& count, const std::function<void()>& hook) {
        ++count;
        order += letter;
        if (hook) hook();
    }
};

}  // namespace lumivo::test
