// The server's encryption settings beside svconfig.cfg: its identity (svkey.pem, the private
// key, and svcert.pem, the certificate), made at the first start, and whether plaintext logins
// are refused (svtls.cfg). The files follow the settings files' strict rules; the key is also
// refused when others may read it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/tls_channel.h"
#include "server/config_file.h"
#include "server/server_session.h"

namespace lumivo {

inline constexpr const char* kServerKeyFileName = "svkey.pem";
inline constexpr const char* kServerCertificateFileName = "svcert.pem";
inline constexpr const char* kRequireEncryptionFileName = "svtls.cfg";
// svtls.cfg: one int32, little-endian: 1 when encryption is required, 0 when not.
inline constexpr size_t kRequireEncryptionFileSize = 4;

struct ServerEncryption {
    // The TLS side that presents the identity; null when the server has none it may use.
    std::shared_ptr<CTlsContext> context;
    // Why there is no context, for a TLS connection's failure text (empty with a context).
    std::string unavailable;
    // The certificate's fingerprint (see tls_identity.h); empty without a context.
    std::string fingerprint;
};

// Loads the identity, or makes and saves a new one when neither file is there, or when what is
// there is damaged (kept as .bad first). A refused file or directory, a key others may read
// included, is left untouched and leaves the server without encryption. note receives the text
// for the status output (empty when there is nothing to tell).
ServerEncryption LoadServerEncryption(CFileSlots& files, std::string& note);

// Whether plaintext logins are refused, from svtls.cfg; false when the file is missing. A file
// that is damaged or cannot be read counts as requiring encryption (a damaged file never
// weakens the server) and note says so; a refused one too.
bool LoadRequireEncryption(CFileSlots& files, std::string& note);
// Writes svtls.cfg; false (and reported on the diagnostic channel) when it cannot be saved.
bool SaveRequireEncryption(CFileSlots& files, bool required);

// The encryption settings of one server run: loads them into the session and keeps what the
// window shows (the fingerprint, the "Require encryption" box) and saves.
class CServerEncryptionSetting {
  public:
    // Both must outlive the setting.
    CServerEncryptionSetting(CServerSession& session, CFileSlots& files)
        : m_rSession(session), m_rFiles(files) {}

    // Loads the identity and the stored requirement (or requires encryption for this run when
    // requiredForRun) and hands both to the session. Returns the texts for the status output,
    // the fingerprint line included, in order.
    std::vector<std::string> Load(bool requiredForRun = false);
    // Sets the requirement, for the session and in svtls.cfg (the window's Apply).
    void SetRequired(bool required);
    [[nodiscard]] bool Required() const { return m_bRequired; }
    // The certificate's fingerprint; empty when the server has no usable identity.
    [[nodiscard]] const std::string& Fingerprint() const { return m_sFingerprint; }

  private:
    CServerSession& m_rSession;
    CFileSlots& m_rFiles;
    bool m_bRequired = false;
    std::string m_sFingerprint;
};

// The fingerprint in four lines of 8 byte pairs, as the window shows it.
[[nodiscard]] std::string FingerprintInLines(const std::string& fingerprint);

}  // namespace lumivo
