#include "client/known_servers.h"

#include <cctype>
#include <sstream>

#include "common/config_dir.h"
#include "common/file_trust.h"
#include "common/tls_identity.h"

namespace lumivo {
namespace {

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

bool SameAddress(const std::string& a, const std::string& b) {
    return Upper(a) == Upper(b);
}

// An address as it may stand in a line: printable, without spaces.
bool IsAddressText(const std::string& address) {
    if (address.empty()) return false;
    for (const char c : address) {
        if (c <= ' ' || c == 0x7f) return false;
    }
    return true;
}

struct Entry {
    std::string address;
    int32_t port = 0;
    std::string fingerprint;
};

// One line of the file: true for a note, an entry or an empty line; false for anything else.
bool ParseLine(const std::string& line, std::optional<Entry>& entry) {
    entry.reset();
    size_t start = 0;
    while (start < line.size() && (line[start] == ' ' || line[start] == '\t')) ++start;
    if (start == line.size() || line[start] == '#') return true;
    std::istringstream words(line.substr(start));
    Entry parsed;
    std::string port;
    std::string rest;
    if (!(words >> parsed.address >> port >> parsed.fingerprint) || (words >> rest)) return false;
    if (port.empty() || port.size() > 5) return false;
    for (const char c : port) {
        if (c < '0' || c > '9') return false;
    }
    parsed.port = std::stoi(port);
    if (parsed.port < 1 || parsed.port > 65535 || !IsFingerprintText(parsed.fingerprint)) {
        return false;
    }
    parsed.fingerprint = Upper(parsed.fingerprint);
    entry = parsed;
    return true;
}

}  // namespace

CKnownServers::CKnownServers(const std::string& directory)
    : m_sPath(directory + "/" + kKnownServersFileName) {}

std::optional<std::string> CKnownServers::ReadText(std::string& problem) const {
    FileProblem found = FileProblem::kNone;
    const auto bytes = ReadFileBytes(m_sPath, kMaxFileBytes + 1, &found);
    if (!bytes) {
        if (found == FileProblem::kMissing) return std::string();
        problem = "The known-servers file " + m_sPath + " cannot be used (" +
                  FileProblemText(found) + "); no connection is made until it is mended.";
        return std::nullopt;
    }
    if (bytes->totalSize > kMaxFileBytes) {
        problem = "The known-servers file " + m_sPath +
                  " is too large; no connection is made "
                  "until it is mended.";
        return std::nullopt;
    }
    return std::string(bytes->bytes.begin(), bytes->bytes.end());
}

KnownServerLookup CKnownServers::Find(const std::string& address, int32_t port) const {
    KnownServerLookup lookup;
    const std::optional<std::string> text = ReadText(lookup.problem);
    if (!text) return lookup;
    std::istringstream lines(*text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::optional<Entry> entry;
        if (!ParseLine(line, entry)) {
            lookup.fingerprint.reset();
            lookup.problem = "Line " + std::to_string(number) + " of the known-servers file " +
                             m_sPath +
                             " is not \"ADDRESS PORT FINGERPRINT\"; no connection is "
                             "made until it is mended.";
            return lookup;
        }
        if (entry && entry->port == port && SameAddress(entry->address, address)) {
            if (!lookup.fingerprint) lookup.fingerprint = entry->fingerprint;
        }
    }
    return lookup;
}

bool CKnownServers::Pin(const std::string& address, int32_t port, const std::string& fingerprint,
                        std::string& problem) const {
    if (!IsAddressText(address) || !IsFingerprintText(fingerprint)) {
        problem = "The server's address cannot be kept in " + m_sPath + ".";
        return false;
    }
    const KnownServerLookup known = Find(address, port);
    if (!known.problem.empty()) {
        problem = known.problem;
        return false;
    }
    std::optional<std::string> text = ReadText(problem);
    if (!text) return false;
    if (text->empty())
        text = "# Servers met over encrypted connections: ADDRESS PORT FINGERPRINT\n";
    if (text->back() != '\n') *text += '\n';
    *text += address + " " + std::to_string(port) + " " + Upper(fingerprint) + "\n";
    FileProblem found = FileProblem::kNone;
    if (!WriteFileOwnerOnly(m_sPath, reinterpret_cast<const uint8_t*>(text->data()), text->size(),
                            &found)) {
        problem = "The server's fingerprint could not be kept in " + m_sPath + " (" +
                  FileProblemText(found) + ").";
        return false;
    }
    return true;
}

}  // namespace lumivo
