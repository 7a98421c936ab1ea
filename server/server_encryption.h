// The server's encryption settings beside svconfig.cfg: its identity (svkey.pem, the private
// key, and svcert.pem, the certificate), made at the first start, and whether plaintext logins
// are refused (svtls.cfg). The files follow the settings files' strict rules; the key is also
// refused when others may read it.
#pragma once

#include <memory>
#include <string>

#include "common/tls_channel.h"
#include "server/config_file.h"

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

}  // namespace lumivo
