// Orderly shutdown on SIGINT and SIGTERM for a program that runs a QCoreApplication.
#pragma once

#include <functional>

namespace lumivo {

// Routes SIGINT and SIGTERM to onQuit, which then runs on the Qt thread from the event loop
// (never inside the signal handler), once, for the first such signal; later ones are swallowed
// so that a shutdown under way is not cut short. The QCoreApplication must exist first. A
// later call replaces the callback and arms it again.
void InstallQuitOnSignals(std::function<void()> onQuit);

// A function called inside the signal handler itself at each such signal, before the event
// loop hears of it, for what must happen even while the thread is held up elsewhere; it must be
// async-signal-safe. Null removes it.
void SetQuitSignalHook(void (*hook)());

// True once SIGINT or SIGTERM has arrived since InstallQuitOnSignals was first called, also
// when the event loop has not run the callback yet.
bool QuitSignalArrived();

}  // namespace lumivo
