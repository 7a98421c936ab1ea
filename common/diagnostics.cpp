#include "common/diagnostics.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/debug_check.h"
#include "common/printable_line.h"

namespace lumivo {

namespace {

struct Channel {
    bool decided = false;
    std::FILE* out = nullptr;  // null: off
    std::string last;          // the last line reported, and how often in a row
    unsigned long repeats = 0;
};

// A failure that repeats every frame would flood the channel: a line that repeats the one
// before is written only the 10th, 100th, 1000th... time, with the count.
bool IsPowerOfTen(unsigned long n) {
    while (n % 10 == 0) n /= 10;
    return n == 1;
}

Channel& TheChannel() {
    static Channel channel;
    if (!channel.decided) {
        channel.decided = true;
        const char* value = std::getenv(kDiagnosticsVariable);
        if (value && *value && std::strcmp(value, "0") != 0) channel.out = stderr;
    }
    return channel;
}

}  // namespace

bool DiagnosticsEnabled() {
    return TheChannel().out != nullptr;
}

void ReportDiagnostic(const char* area, const char* format, ...) {
    std::FILE* out = TheChannel().out;
    if (!out) return;
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    Channel& channel = TheChannel();
    std::string line = "lumivo: " + PrintableLine(area) + ": " + PrintableLine(text);
    if (line == channel.last) {
        if (!IsPowerOfTen(++channel.repeats)) return;
        line += " (" + std::to_string(channel.repeats) + " times in a row)";
    } else {
        channel.last = line;
        channel.repeats = 1;
    }
    line += "\n";
    std::fputs(line.c_str(), out);
    std::fflush(out);
}

void SetDiagnosticsOutput(std::FILE* out) {
    Channel& channel = TheChannel();
    channel.out = out;
    channel.last.clear();
    channel.repeats = 0;
}

void DcheckFailed(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "LUMIVO_DCHECK failed: %s at %s:%d\n", condition, file, line);
    std::fflush(stderr);
    std::abort();
}

}  // namespace lumivo
