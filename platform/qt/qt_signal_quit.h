// Orderly shutdown on SIGINT and SIGTERM for a program that runs a QCoreApplication.
#pragma once

#include <functional>

namespace lumivo {

// Routes SIGINT and SIGTERM to onQuit, which then runs on the Qt thread from the event loop
// (never inside the signal handler), once, for the first such signal; later ones are swallowed
// so that a shutdown under way is not cut short. The QCoreApplication must exist first. A
// later call replaces the callback and arms it again.
void InstallQuitOnSignals(std::function<void()> onQuit);

}  // namespace lumivo
