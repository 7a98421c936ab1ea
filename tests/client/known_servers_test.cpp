#include "client/known_servers.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/unique_temp_dir.h"

namespace lumivo {
namespace {

std::string Fingerprint(char digit) {
    std::string text;
    for (int i = 0; i < 32; ++i) text += std::string(i ? ":" : "") + digit + digit;
    return text;
}

class KnownServersTest : public testing::Test {
  protected:
    void Write(const std::string& text) {
        std::ofstream(m_dir / kKnownServersFileName, std::ios::binary) << text;
    }
    std::string Read() {
        std::ifstream in(m_dir / kKnownServersFileName, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::filesystem::path m_dir{testing_support::MakeUniqueTempDir("lumivo-known-")};
    CKnownServers m_known{m_dir.string()};
};

TEST_F(KnownServersTest, FindsByAddressAndPortAndRefusesAFileOfAnotherForm) {
    const std::string one = Fingerprint('1');
    const std::string two = Fingerprint('2');
    std::string lowerTwo = two;
    for (char& c : lowerTwo) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    struct Case {
        const char* what;
        std::string file;
        std::string address;
        int32_t port;
        std::string found;  // empty: not found
        bool usable;
    } cases[] = {
        {"no file", "", "10.0.0.1", 5000, "", true},
        {"exact", "10.0.0.1 5000 " + one + "\n", "10.0.0.1", 5000, one, true},
        {"another port", "10.0.0.1 5001 " + one + "\n", "10.0.0.1", 5000, "", true},
        {"name in any case, notes, CRLF, tabs",
         "# note\r\n\r\n\tHost.Example 5000 " + lowerTwo + "\r\n", "host.example", 5000, two, true},
        {"the first line wins", "h 1 " + one + "\nh 1 " + two, "h", 1, one, true},
        {"a line of another form", "h 1 " + one + "\nh 2\n", "h", 1, "", false},
        {"a word too many", "h 1 " + one + " x\n", "h", 1, "", false},
        {"no fingerprint", "h 1 AB:CD\n", "h", 1, "", false},
        {"port out of range", "h 70000 " + one + "\n", "h", 1, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(m_dir / kKnownServersFileName);
        if (!c.file.empty()) Write(c.file);
        const KnownServerLookup lookup = m_known.Find(c.address, c.port);
        EXPECT_EQ(lookup.problem.empty(), c.usable) << lookup.problem;
        EXPECT_EQ(lookup.fingerprint.value_or(""), c.found);
        if (!c.usable) {
            EXPECT_NE(lookup.problem.find(m_known.Path()), std::string::npos);
        }
    }
}

TEST_F(KnownServersTest, PinAddsALineAndKeepsWhatWasThere) {
    std::string problem;
    ASSERT_TRUE(m_known.Pin("10.0.0.1", 5000, Fingerprint('a'), problem)) << problem;
    Write(Read() + "# the user's own note");  // no final line break
    ASSERT_TRUE(m_known.Pin("10.0.0.2", 6000, Fingerprint('b'), problem)) << problem;
    EXPECT_EQ(m_known.Find("10.0.0.1", 5000).fingerprint.value_or(""), Fingerprint('A'));
    EXPECT_EQ(m_known.Find("10.0.0.2", 6000).fingerprint.value_or(""), Fingerprint('B'));
    EXPECT_NE(Read().find("# the user's own note\n10.0.0.2 6000 "), std::string::npos);

    // Nothing is written over a file it cannot read, nor for an address with a space.
    Write("garbage\n");
    EXPECT_FALSE(m_known.Pin("10.0.0.3", 1, Fingerprint('c'), problem));
    EXPECT_EQ(Read(), "garbage\n");
    Write("");
    EXPECT_FALSE(m_known.Pin("10.0.0.3 x", 1, Fingerprint('c'), problem));
    EXPECT_EQ(Read(), "");
}

}  // namespace
}  // namespace lumivo
