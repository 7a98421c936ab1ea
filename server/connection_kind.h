// What a new connection speaks, told from its first bytes before anything else is read. This is
// the one place where the kinds are told apart; a kind added later gets its bytes here and its
// layer in CPeerStream.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lumivo {

enum class ConnectionKind {
    kUndecided,  // the bytes so far could begin more than one kind: more are needed
    kFramed,     // the framed protocol: its first frame is a login (type 0)
    kHttp,       // a request line: a method and a space ("GET ")
    kTls,        // a TLS handshake record (content type 22)
};

// Bytes after which every connection has a kind.
inline constexpr size_t kMaxClassifyBytes = 8;

// The kind of a connection whose first count bytes (1 or more) are bytes.
[[nodiscard]] ConnectionKind ClassifyConnection(const uint8_t* bytes, size_t count);

}  // namespace lumivo
