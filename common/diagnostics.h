// A quiet channel for failures the programs swallow on purpose (a capture that fails, an encoder
// that overflows, a settings file that cannot be saved): one line each on standard error, kept
// apart from the status texts the user reads. It is off unless the environment variable
// LUMIVO_DEBUG is set to a value other than "" or "0" when the program starts.
//
// Every line reads "lumivo: AREA: TEXT"; control characters in the text are shown as '?', so a
// text that came from a peer or a file can neither forge lines nor drive the terminal. A line
// that repeats the one before (a failure on every frame) is written again only the 10th, 100th,
// 1000th... time, followed by " (N times in a row)".
// All calls belong to the program's one thread.
#pragma once

#include <cstdio>

namespace lumivo {

inline constexpr const char* kDiagnosticsVariable = "LUMIVO_DEBUG";

// Whether the channel writes: the environment variable as read on the first call, unless a
// test has set the channel with SetDiagnosticsOutput.
[[nodiscard]] bool DiagnosticsEnabled();

// Writes one diagnostic line when the channel is on; the format is printf's. area names the
// part that swallowed the failure ("capture", "encoder", "config"). Does nothing (and formats
// nothing) when the channel is off.
void ReportDiagnostic(const char* area, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// For tests: sends the lines to out and switches the channel on; null switches it off again.
void SetDiagnosticsOutput(std::FILE* out);

}  // namespace lumivo
