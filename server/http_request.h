// The reader of HTTP/1.1 request heads (request line and header fields) as they arrive in
// pieces. It keeps at most kMaxHeadBytes and checks the syntax strictly; it reads no body (the
// server's requests have none).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumivo {

struct HttpRequest {
    std::string method;    // "GET"
    std::string target;    // "/index.html?x=1"
    int minorVersion = 1;  // HTTP/1.x
    // Header fields in order, names in lower case, values without surrounding blanks.
    std::vector<std::pair<std::string, std::string>> fields;

    // The value of the first field named name (lower case), or nothing.
    [[nodiscard]] std::optional<std::string_view> Field(std::string_view name) const;
    // Whether the comma-separated list of the field named name holds token (any case).
    [[nodiscard]] bool FieldHasToken(std::string_view name, std::string_view token) const;
};

class CHttpRequestReader {
  public:
    // Request line and header fields together, blank line included.
    static constexpr size_t kMaxHeadBytes = 16384;

    enum class State { kIncomplete, kComplete, kFailed };

    // Takes bytes of the head; returns how many it used, which is fewer than count only when
    // the head ended (kComplete: the rest belongs to what follows) or failed.
    size_t Feed(const uint8_t* data, size_t count);
    [[nodiscard]] State GetState() const { return m_state; }
    // Whether bytes of a head are in and it is not complete yet.
    [[nodiscard]] bool IsUnderWay() const {
        return m_state == State::kIncomplete && !m_sHead.empty();
    }
    // The request, once complete.
    [[nodiscard]] const HttpRequest& Request() const { return m_request; }
    // Once failed: 400 for a malformed head, 431 for one above kMaxHeadBytes.
    [[nodiscard]] int FailureStatus() const { return m_nFailure; }
    // Starts over for the next request on the same connection.
    void Reset();

  private:
    void Fail(int status);
    void Parse();
    bool ParseRequestLine(std::string_view line);
    bool ParseField(std::string_view line);

    State m_state = State::kIncomplete;
    std::string m_sHead;
    HttpRequest m_request;
    int m_nFailure = 0;
};

}  // namespace lumivo
