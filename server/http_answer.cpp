#include "server/http_answer.h"

#include "common/base64.h"
#include "common/sha1.h"

namespace lumivo {

namespace {

// Scripts, styles and pictures only from the server itself, no inline script or style, and
// connections back to the server only (the WebSocket included); pictures also from blob: and
// data: URLs, which a page makes of the blocks it receives.
constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' blob: data:; "
    "connect-src 'self' ws: wss:; object-src 'none'; base-uri 'none'; form-action 'none'; "
    "frame-ancestors 'none'";

std::string_view ReasonFor(int status) {
    switch (status) {
        case 101:
            return "Switching Protocols";
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 426:
            return "Upgrade Required";
        case 431:
            return "Request Header Fields Too Large";
        default:
            return "Error";
    }
}

std::string StatusLine(int status) {
    return "HTTP/1.1 " + std::to_string(status) + " " + std::string(ReasonFor(status)) + "\r\n";
}

// The fields every answer with a body carries.
std::string CommonFields(std::string_view type, size_t length, bool close) {
    std::string fields;
    fields += "Content-Type: " + std::string(type) + "\r\n";
    fields += "Content-Length: " + std::to_string(length) + "\r\n";
    fields += "Content-Security-Policy: " + std::string(kContentSecurityPolicy) + "\r\n";
    fields += "X-Content-Type-Options: nosniff\r\n";
    fields += "Cache-Control: no-cache\r\n";
    fields += "Referrer-Policy: no-referrer\r\n";
    fields += close ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
    return fields;
}

// The text of an error answer's body: its reason phrase on a line.
std::string_view BodyFor(int status) {
    switch (status) {
        case 400:
            return "Bad Request\n";
        case 403:
            return "Forbidden\n";
        case 404:
            return "Not Found\n";
        case 405:
            return "Method Not Allowed\n";
        case 426:
            return "Upgrade Required\n";
        case 431:
            return "Request Header Fields Too Large\n";
        default:
            return "Error\n";
    }
}

// A short text answer for an error; the connection ends after it.
HttpAnswer ErrorAnswer(int status, const std::string& extraFields = {}) {
    HttpAnswer answer;
    answer.status = status;
    answer.close = true;
    answer.body = BodyFor(status);
    answer.head = StatusLine(status) + extraFields +
                  CommonFields("text/plain; charset=utf-8", answer.body.size(), true) + "\r\n";
    return answer;
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string LowerText(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = Lower(c);
    return out;
}

// Whether the page that opens the socket comes from this server: an Origin field, when the
// browser sends one, must name the host the request was sent to, so that a page of another
// site cannot drive the server through a visitor's browser.
bool OriginMatchesHost(const HttpRequest& request) {
    const std::optional<std::string_view> origin = request.Field("origin");
    if (!origin) return true;
    const std::optional<std::string_view> host = request.Field("host");
    if (!host) return false;
    const std::string lowerOrigin = LowerText(*origin);
    const std::string lowerHost = LowerText(*host);
    return lowerOrigin == "http://" + lowerHost || lowerOrigin == "https://" + lowerHost;
}

HttpAnswer AnswerUpgrade(const HttpRequest& request) {
    if (request.method != "GET" || request.minorVersion != 1) return ErrorAnswer(400);
    if (!request.FieldHasToken("upgrade", "websocket") ||
        !request.FieldHasToken("connection", "upgrade")) {
        return ErrorAnswer(426, "Upgrade: websocket\r\n");
    }
    if (request.Field("sec-websocket-version") != "13") {
        return ErrorAnswer(426, "Sec-WebSocket-Version: 13\r\n");
    }
    const std::optional<std::string_view> key = request.Field("sec-websocket-key");
    if (!key) return ErrorAnswer(400);
    const std::optional<std::vector<uint8_t>> nonce = DecodeBase64(*key);
    if (!nonce || nonce->size() != 16) return ErrorAnswer(400);
    if (!OriginMatchesHost(request)) return ErrorAnswer(403);
    HttpAnswer answer;
    answer.status = 101;
    answer.upgrade = true;
    answer.head = StatusLine(101) + "Upgrade: websocket\r\nConnection: Upgrade\r\n" +
                  "Sec-WebSocket-Accept: " + WebSocketAcceptKey(*key) + "\r\n\r\n";
    return answer;
}

}  // namespace

std::string WebSocketAcceptKey(std::string_view key) {
    CSha1 sha;
    sha.Update(key);
    sha.Update(kWebSocketGuid);
    const std::array<uint8_t, 20> digest = sha.Final();
    return EncodeBase64(digest.data(), digest.size());
}

HttpAnswer AnswerFailure(int status) {
    return ErrorAnswer(status == 431 ? 431 : 400);
}

HttpAnswer AnswerRequest(const HttpRequest& request, std::span<const WebFile> files) {
    // A body would have to be read past; the server's requests never have one.
    const std::optional<std::string_view> length = request.Field("content-length");
    if (request.Field("transfer-encoding") || (length && *length != "0")) return ErrorAnswer(400);
    if (request.minorVersion == 1 && !request.Field("host")) return ErrorAnswer(400);
    const std::string_view target = request.target;
    const std::string_view path = target.substr(0, target.find('?'));
    const bool head = request.method == "HEAD";
    if (request.method != "GET" && !head) return ErrorAnswer(405, "Allow: GET, HEAD\r\n");
    if (path == kSocketPath) return AnswerUpgrade(request);
    const std::string_view name = path == "/" ? std::string_view("index.html") : path.substr(1);
    const WebFile* file = FindWebFile(files, name);
    if (file == nullptr) return ErrorAnswer(404);
    const bool close = request.minorVersion == 0 || request.FieldHasToken("connection", "close");
    HttpAnswer answer;
    answer.status = 200;
    answer.close = close;
    answer.head =
        StatusLine(200) + CommonFields(ContentTypeFor(name), file->bytes.size(), close) + "\r\n";
    if (!head) answer.body = file->bytes;
    return answer;
}

}  // namespace lumivo
