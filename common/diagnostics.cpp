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
};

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
    const std::string line = "lumivo: " + PrintableLine(area) + ": " + PrintableLine(text) + "\n";
    std::fputs(line.c_str(), out);
    std::fflush(out);
}

void SetDiagnosticsOutput(std::FILE* out) {
    Channel& channel = TheChannel();
    channel.out = out;
}

void DcheckFailed(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "LUMIVO_DCHECK failed: %s at %s:%d\n", condition, file, line);
    std::fflush(stderr);
    std::abort();
}

}  // namespace lumivo
