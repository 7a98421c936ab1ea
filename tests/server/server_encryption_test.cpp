#include "server/server_encryption.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/tls_identity.h"
#include "tests/support/unique_temp_dir.h"

namespace lumivo {
namespace {

namespace fs = std::filesystem;

class ServerEncryptionTest : public testing::Test {
  protected:
    fs::path File(const char* name) const { return m_dir / name; }
    std::string Read(const char* name) const {
        std::ifstream in(File(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void Write(const char* name, const std::string& bytes) const {
        std::ofstream(File(name), std::ios::binary) << bytes;
    }

    fs::path m_dir{testing_support::MakeUniqueTempDir("lumivo-encryption-")};
    CFileSlots m_files{m_dir.string()};
};

TEST_F(ServerEncryptionTest, IdentityMadeOnceThenKept) {
    std::string note;
    const ServerEncryption first = LoadServerEncryption(m_files, note);
    ASSERT_TRUE(first.context);
    EXPECT_EQ(note, "");
    EXPECT_EQ(first.fingerprint, CertificateFingerprint(Read(kServerCertificateFileName)));
#ifndef _WIN32
    EXPECT_EQ(fs::status(File(kServerKeyFileName)).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
#endif
    const ServerEncryption again = LoadServerEncryption(m_files, note);
    ASSERT_TRUE(again.context);
    EXPECT_EQ(again.fingerprint, first.fingerprint);
    EXPECT_EQ(note, "");
}

TEST_F(ServerEncryptionTest, DamagedIdentityIsKeptAsideAndReplaced) {
    std::string note;
    const std::string old = LoadServerEncryption(m_files, note).fingerprint;
    const struct {
        const char* what;
        const char* file;
        std::string bytes;
    } cases[] = {
        {"key of garbage", kServerKeyFileName, "not a key"},
        {"certificate of garbage", kServerCertificateFileName, "-----BEGIN CERTIFICATE-----\n"},
        {"empty key", kServerKeyFileName, ""},
    };
    std::string previous = old;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Write(c.file, c.bytes);
        const ServerEncryption made = LoadServerEncryption(m_files, note);
        ASSERT_TRUE(made.context);
        EXPECT_NE(made.fingerprint, previous);
        EXPECT_NE(note.find("damaged"), std::string::npos) << note;
        EXPECT_EQ(Read((std::string(c.file) + ".bad").c_str()), c.bytes);
        fs::remove(File((std::string(kServerKeyFileName) + ".bad").c_str()));
        fs::remove(File((std::string(kServerCertificateFileName) + ".bad").c_str()));
        previous = made.fingerprint;
    }
}

#ifndef _WIN32
TEST_F(ServerEncryptionTest, KeyOthersMayReadIsRefusedAndLeftAlone) {
    std::string note;
    ASSERT_TRUE(LoadServerEncryption(m_files, note).context);
    const std::string key = Read(kServerKeyFileName);
    for (const fs::perms open : {fs::perms::group_read, fs::perms::others_read}) {
        fs::permissions(File(kServerKeyFileName),
                        fs::perms::owner_read | fs::perms::owner_write | open);
        const ServerEncryption refused = LoadServerEncryption(m_files, note);
        EXPECT_FALSE(refused.context);
        EXPECT_EQ(refused.fingerprint, "");
        EXPECT_NE(refused.unavailable.find("readable by others"), std::string::npos);
        EXPECT_NE(note.find("Encryption is off"), std::string::npos) << note;
        EXPECT_EQ(Read(kServerKeyFileName), key);
    }
}
#endif

TEST_F(ServerEncryptionTest, RequirementFileAndItsDamage) {
    std::string note;
    EXPECT_FALSE(LoadRequireEncryption(m_files, note));  // no file
    EXPECT_EQ(note, "");
    ASSERT_TRUE(SaveRequireEncryption(m_files, true));
    EXPECT_EQ(Read(kRequireEncryptionFileName), std::string("\1\0\0\0", 4));
    EXPECT_TRUE(LoadRequireEncryption(m_files, note));
    ASSERT_TRUE(SaveRequireEncryption(m_files, false));
    EXPECT_FALSE(LoadRequireEncryption(m_files, note));
    EXPECT_EQ(note, "");
    // A damaged file never weakens the server.
    for (const std::string& bytes :
         {std::string("\1\0\0", 3), std::string("\2\0\0\0", 4), std::string("\0\0\0\0\0", 5)}) {
        Write(kRequireEncryptionFileName, bytes);
        EXPECT_TRUE(LoadRequireEncryption(m_files, note));
        EXPECT_NE(note.find("encryption is required"), std::string::npos) << note;
        EXPECT_FALSE(fs::exists(File(kRequireEncryptionFileName)));  // kept aside as .bad
        fs::remove(File((std::string(kRequireEncryptionFileName) + ".bad").c_str()));
    }
}

TEST(FingerprintLines, FourLinesOfEightPairs) {
    const std::string fingerprint = FingerprintOfDer(reinterpret_cast<const uint8_t*>("x"), 1);
    const std::string shown = FingerprintInLines(fingerprint);
    ASSERT_EQ(shown.size(), fingerprint.size());
    std::string back = shown;
    for (const size_t at : {23u, 47u, 71u}) {
        EXPECT_EQ(shown[at], '\n') << at;
        back[at] = ':';
    }
    EXPECT_EQ(back, fingerprint);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), 3);
}

}  // namespace
}  // namespace lumivo
