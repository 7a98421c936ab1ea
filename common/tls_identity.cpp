#include "common/tls_identity.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <cctype>
#include <memory>

namespace lumivo {
namespace {

// Validity of a new certificate: from a day back (clocks of phones run a little off) for 20
// years, so that it never has to be replaced while its fingerprint is pinned.
constexpr long kValidFromSeconds = -24L * 3600;
constexpr long kValidDays = 20L * 365;
constexpr const char* kCommonName = "Lumivo server";

struct FreeKey {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct FreeCertificate {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct FreeBio {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, FreeKey>;
using CertificatePtr = std::unique_ptr<X509, FreeCertificate>;
using BioPtr = std::unique_ptr<BIO, FreeBio>;

BioPtr ReadBio(const std::string& text) {
    return BioPtr(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
}

std::string BioText(BIO* bio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return size > 0 ? std::string(data, static_cast<size_t>(size)) : std::string();
}

bool SetRandomSerial(X509* certificate) {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) return false;
    bytes[0] &= 0x7f;  // a positive number
    BIGNUM* number = BN_bin2bn(bytes, sizeof bytes, nullptr);
    if (number == nullptr) return false;
    const bool set = BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate)) != nullptr;
    BN_free(number);
    return set;
}

bool FillCertificate(X509* certificate, EVP_PKEY* key) {
    if (X509_set_version(certificate, 2) != 1 || !SetRandomSerial(certificate)) return false;
    if (X509_gmtime_adj(X509_getm_notBefore(certificate), kValidFromSeconds) == nullptr ||
        X509_time_adj_ex(X509_getm_notAfter(certificate), kValidDays, 0, nullptr) == nullptr) {
        return false;
    }
    X509_NAME* name = X509_get_subject_name(certificate);
    const auto* cn = reinterpret_cast<const unsigned char*>(kCommonName);
    if (X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, cn, -1, -1, 0) != 1) return false;
    if (X509_set_issuer_name(certificate, name) != 1) return false;
    if (X509_set_pubkey(certificate, key) != 1) return false;
    return X509_sign(certificate, key, EVP_sha256()) > 0;
}

}  // namespace

bool MakeTlsIdentity(TlsIdentity& identity) {
    KeyPtr key(EVP_EC_gen("P-256"));
    CertificatePtr certificate(X509_new());
    if (!key || !certificate || !FillCertificate(certificate.get(), key.get())) return false;
    BioPtr keyText(BIO_new(BIO_s_mem()));
    BioPtr certificateText(BIO_new(BIO_s_mem()));
    if (!keyText || !certificateText) return false;
    if (PEM_write_bio_PrivateKey(keyText.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) !=
            1 ||
        PEM_write_bio_X509(certificateText.get(), certificate.get()) != 1) {
        return false;
    }
    identity.keyPem = BioText(keyText.get());
    identity.certificatePem = BioText(certificateText.get());
    return true;
}

bool IsUsableTlsIdentity(const TlsIdentity& identity) {
    BioPtr keyText = ReadBio(identity.keyPem);
    BioPtr certificateText = ReadBio(identity.certificatePem);
    if (!keyText || !certificateText) return false;
    KeyPtr key(PEM_read_bio_PrivateKey(keyText.get(), nullptr, nullptr, nullptr));
    CertificatePtr certificate(PEM_read_bio_X509(certificateText.get(), nullptr, nullptr, nullptr));
    if (!key || !certificate) return false;
    if (!EVP_PKEY_is_a(key.get(), "EC")) return false;
    char group[32] = {};
    size_t groupLength = 0;
    if (EVP_PKEY_get_group_name(key.get(), group, sizeof group, &groupLength) != 1) return false;
    if (std::string(group) != "prime256v1") return false;
    return X509_check_private_key(certificate.get(), key.get()) == 1;
}

std::string FingerprintOfDer(const uint8_t* der, size_t size) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(der, size, digest);
    static const char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < sizeof digest; ++i) {
        if (i > 0) text += ':';
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 15];
    }
    return text;
}

std::string CertificateFingerprint(const std::string& certificatePem) {
    BioPtr text = ReadBio(certificatePem);
    if (!text) return {};
    CertificatePtr certificate(PEM_read_bio_X509(text.get(), nullptr, nullptr, nullptr));
    if (!certificate) return {};
    unsigned char* der = nullptr;
    const int size = i2d_X509(certificate.get(), &der);
    if (size <= 0) return {};
    std::string fingerprint = FingerprintOfDer(der, static_cast<size_t>(size));
    OPENSSL_free(der);
    return fingerprint;
}

bool IsFingerprintText(const std::string& text) {
    constexpr size_t kPairs = SHA256_DIGEST_LENGTH;
    if (text.size() != kPairs * 3 - 1) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i % 3 == 2) {
            if (c != ':') return false;
        } else if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

}  // namespace lumivo
