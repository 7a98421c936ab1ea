#include "server/connection_kind.h"

#include <string_view>

namespace lumivo {

namespace {

constexpr uint8_t kTlsHandshakeRecord = 0x16;

// The request methods, each with the space after it; the server answers GET and HEAD and
// refuses the others as HTTP. A frame type of the protocol (0 to 9) never begins like these.
constexpr std::string_view kMethods[] = {"GET ",     "HEAD ",    "POST ",  "PUT ",  "DELETE ",
                                         "OPTIONS ", "CONNECT ", "TRACE ", "PATCH "};

}  // namespace

ConnectionKind ClassifyConnection(const uint8_t* bytes, size_t count) {
    if (count == 0) return ConnectionKind::kUndecided;
    if (bytes[0] == kTlsHandshakeRecord) return ConnectionKind::kTls;
    const std::string_view start(reinterpret_cast<const char*>(bytes), count);
    bool prefix = false;
    for (std::string_view method : kMethods) {
        if (start.starts_with(method)) return ConnectionKind::kHttp;
        if (method.starts_with(start)) prefix = true;
    }
    return prefix ? ConnectionKind::kUndecided : ConnectionKind::kFramed;
}

}  // namespace lumivo
