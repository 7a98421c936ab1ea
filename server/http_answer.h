// What the server answers to an HTTP request: a file of the browser client, the switch to a
// WebSocket at kSocketPath, or an error status. Pure: the caller sends what it gets.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "server/http_request.h"
#include "server/web_files.h"

namespace lumivo {

// The path of the WebSocket that carries the framed protocol.
inline constexpr std::string_view kSocketPath = "/socket";
// The fixed value that the accept key is computed with (RFC 6455, section 1.3).
inline constexpr std::string_view kWebSocketGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

struct HttpAnswer {
    int status = 0;
    std::string head;       // status line and header fields, blank line included
    std::string_view body;  // bytes after the head (a built-in file lives as long as the program)
    bool upgrade = false;   // 101: the connection speaks WebSocket from here on
    bool close = false;     // the connection ends after this answer
};

// The accept key of the handshake for the client's key (base64 of the SHA-1 of key + GUID).
[[nodiscard]] std::string WebSocketAcceptKey(std::string_view key);

// The answer to request, served from files.
[[nodiscard]] HttpAnswer AnswerRequest(const HttpRequest& request, std::span<const WebFile> files);

// The answer to a request head that could not be read (400, 431).
[[nodiscard]] HttpAnswer AnswerFailure(int status);

}  // namespace lumivo
