#include "server/http_request.h"

#include <algorithm>

namespace lumivo {

namespace {

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i])) return false;
    }
    return true;
}

// A token character (RFC 9110 tchar).
bool IsTokenChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool IsToken(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), IsTokenChar);
}

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Visible characters, blanks and bytes above 127 (obs-text); no control characters.
bool IsFieldValue(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u == '\t' || (u >= 0x20 && u != 0x7f);
    });
}

// A request target in origin form: '/' and then visible characters only.
bool IsOriginForm(std::string_view target) {
    if (target.empty() || target.front() != '/') return false;
    return std::all_of(target.begin(), target.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u > 0x20 && u < 0x7f;
    });
}

}  // namespace

std::optional<std::string_view> HttpRequest::Field(std::string_view name) const {
    for (const auto& [fieldName, value] : fields) {
        if (fieldName == name) return std::string_view(value);
    }
    return std::nullopt;
}

bool HttpRequest::FieldHasToken(std::string_view name, std::string_view token) const {
    for (const auto& [fieldName, value] : fields) {
        if (fieldName != name) continue;
        std::string_view rest = value;
        while (!rest.empty()) {
            const size_t comma = rest.find(',');
            if (EqualsNoCase(TrimBlanks(rest.substr(0, comma)), token)) return true;
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
    }
    return false;
}

void CHttpRequestReader::Reset() {
    m_state = State::kIncomplete;
    m_sHead.clear();
    m_request = {};
    m_nFailure = 0;
}

void CHttpRequestReader::Fail(int status) {
    m_state = State::kFailed;
    m_nFailure = status;
    m_sHead.clear();
}

size_t CHttpRequestReader::Feed(const uint8_t* data, size_t count) {
    if (m_state != State::kIncomplete) return 0;
    for (size_t used = 0; used < count; ++used) {
        if (m_sHead.size() == kMaxHeadBytes) {
            Fail(431);
            return used;
        }
        const char c = static_cast<char>(data[used]);
        m_sHead += c;
        if (c != '\n') continue;
        // The head ends with an empty line: CR LF CR LF, or a bare LF where a line ends.
        const std::string_view head = m_sHead;
        const bool blankLine =
            head == "\n" || head == "\r\n" || head.ends_with("\n\n") || head.ends_with("\n\r\n");
        if (!blankLine) continue;
        Parse();
        return used + 1;
    }
    return count;
}

void CHttpRequestReader::Parse() {
    std::string_view rest = m_sHead;
    bool first = true;
    for (;;) {
        const size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) break;  // the blank line that ends the head
        const bool ok = first ? ParseRequestLine(line) : ParseField(line);
        if (!ok) return Fail(400);
        first = false;
    }
    if (first) return Fail(400);  // no request line at all
    m_state = State::kComplete;
    m_sHead.clear();
}

bool CHttpRequestReader::ParseRequestLine(std::string_view line) {
    const size_t space1 = line.find(' ');
    if (space1 == std::string_view::npos) return false;
    const size_t space2 = line.find(' ', space1 + 1);
    if (space2 == std::string_view::npos) return false;
    const std::string_view method = line.substr(0, space1);
    const std::string_view target = line.substr(space1 + 1, space2 - space1 - 1);
    const std::string_view version = line.substr(space2 + 1);
    if (!IsToken(method) || !IsOriginForm(target)) return false;
    if (version.size() != 8 || !version.starts_with("HTTP/1.")) return false;
    if (version[7] != '0' && version[7] != '1') return false;
    m_request.method = std::string(method);
    m_request.target = std::string(target);
    m_request.minorVersion = version[7] - '0';
    return true;
}

bool CHttpRequestReader::ParseField(std::string_view line) {
    // A line that starts with a blank would continue the field before (obsolete folding).
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return false;
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = TrimBlanks(line.substr(colon + 1));
    if (!IsToken(name) || !IsFieldValue(value)) return false;
    std::string lowerName(name);
    std::transform(lowerName.begin(), lowerName.end(), lowerName.begin(), Lower);
    m_request.fields.emplace_back(std::move(lowerName), std::string(value));
    return true;
}

}  // namespace lumivo
