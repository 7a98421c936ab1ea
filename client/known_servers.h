// The servers the client has met over encrypted connections, kept in `clknown.txt` beside
// clconfig.cfg: one line per server, "ADDRESS PORT FINGERPRINT", the SHA-256 fingerprint of the
// certificate it presented the first time (see tls_identity.h). Lines starting with '#' and empty
// lines are notes. The user edits the file to forget a server whose identity changed on purpose.
//
// The file follows the settings files' strict rules. A file that is refused, cannot be read or
// holds a line of another form is never rewritten and lets no connection through, so that no
// pin is lost or bypassed unnoticed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace lumivo {

inline constexpr const char* kKnownServersFileName = "clknown.txt";

struct KnownServerLookup {
    std::optional<std::string> fingerprint;  // the pinned one, upper case; none when unknown
    std::string problem;  // why the file cannot be used, as a message; empty when it can
};

class CKnownServers {
  public:
    // Bytes the file may hold; far above any real list.
    static constexpr size_t kMaxFileBytes = 1 << 20;

    // directory is where clconfig.cfg lives.
    explicit CKnownServers(const std::string& directory);

    [[nodiscard]] const std::string& Path() const { return m_sPath; }
    // Reads the file and looks address and port up (the address as typed, compared without
    // regard to case).
    [[nodiscard]] KnownServerLookup Find(const std::string& address, int32_t port) const;
    // Adds a line for address and port to the file (made owner-only when missing). False with
    // problem set when it could not be saved or the file cannot be used.
    bool Pin(const std::string& address, int32_t port, const std::string& fingerprint,
             std::string& problem) const;

  private:
    // The file's text, or nullopt with problem set; an empty text when there is no file.
    [[nodiscard]] std::optional<std::string> ReadText(std::string& problem) const;

    std::string m_sPath;
};

}  // namespace lumivo
