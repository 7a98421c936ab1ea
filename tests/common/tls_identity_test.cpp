#include "common/tls_identity.h"

#include <gtest/gtest.h>

#include <cctype>

namespace lumivo {
namespace {

TEST(TlsIdentity, NewIdentityIsUsableAndEachIsItsOwn) {
    TlsIdentity first;
    TlsIdentity second;
    ASSERT_TRUE(MakeTlsIdentity(first));
    ASSERT_TRUE(MakeTlsIdentity(second));
    EXPECT_TRUE(IsUsableTlsIdentity(first));
    EXPECT_NE(first.keyPem, second.keyPem);
    const std::string fingerprint = CertificateFingerprint(first.certificatePem);
    EXPECT_TRUE(IsFingerprintText(fingerprint)) << fingerprint;
    EXPECT_NE(fingerprint, CertificateFingerprint(second.certificatePem));

    // A key with another key's certificate, or text that is no PEM, is no identity.
    const TlsIdentity crossed{first.keyPem, second.certificatePem};
    EXPECT_FALSE(IsUsableTlsIdentity(crossed));
    EXPECT_FALSE(IsUsableTlsIdentity({first.keyPem, "not a certificate"}));
    EXPECT_FALSE(IsUsableTlsIdentity({"", first.certificatePem}));
    EXPECT_EQ(CertificateFingerprint(first.keyPem), "");
}

TEST(TlsIdentity, FingerprintIsSha256InColonPairs) {
    const uint8_t abc[] = {'a', 'b', 'c'};
    // SHA-256("abc") from FIPS 180-2, appendix B.1.
    EXPECT_EQ(FingerprintOfDer(abc, sizeof abc),
              "BA:78:16:BF:8F:01:CF:EA:41:41:40:DE:5D:AE:22:23:"
              "B0:03:61:A3:96:17:7A:9C:B4:10:FF:61:F2:00:15:AD");
}

TEST(TlsIdentity, FingerprintTextForm) {
    const std::string good = FingerprintOfDer(reinterpret_cast<const uint8_t*>("x"), 1);
    std::string lower = good;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    struct Case {
        std::string text;
        bool valid;
    } cases[] = {
        {good, true},
        {lower, true},
        {good.substr(3), false},                        // a pair short
        {good + ":00", false},                          // a pair long
        {std::string(good).replace(2, 1, "-"), false},  // another separator
        {std::string(good).replace(0, 1, "G"), false},  // no hex digit
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsFingerprintText(c.text), c.valid) << c.text;
}

}  // namespace
}  // namespace lumivo
