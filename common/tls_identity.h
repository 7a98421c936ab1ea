// A server's identity on encrypted connections: an ECDSA P-256 key and a certificate for it that
// the key signs itself, kept as PEM text, and the certificate's fingerprint by which a user or a
// client recognises the server again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace lumivo {

struct TlsIdentity {
    std::string keyPem;          // the private key (PKCS#8 PEM)
    std::string certificatePem;  // the self-signed certificate (X.509 PEM)
};

// Makes a new key pair and a self-signed certificate for it (SHA-256 signature, valid from a day
// ago for 20 years, a random serial number). False when the library fails.
[[nodiscard]] bool MakeTlsIdentity(TlsIdentity& identity);

// Whether both texts parse, the key is a P-256 key and the certificate is the key's own.
[[nodiscard]] bool IsUsableTlsIdentity(const TlsIdentity& identity);

// SHA-256 of a certificate's DER bytes as 32 upper-case hex byte pairs separated by colons
// ("AB:01:..."), the form certificate viewers show.
[[nodiscard]] std::string FingerprintOfDer(const uint8_t* der, size_t size);

// The fingerprint of a PEM certificate; empty when the text holds no certificate.
[[nodiscard]] std::string CertificateFingerprint(const std::string& certificatePem);

// Whether text has the form FingerprintOfDer gives (either letter case).
[[nodiscard]] bool IsFingerprintText(const std::string& text);

}  // namespace lumivo
