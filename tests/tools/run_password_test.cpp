// The password a make run makes: its length and alphabet, every letter equally likely, and no
// password when the random source fails.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "tools/run_setup/run_password.h"

namespace lumivo {
namespace {

TEST(RunPassword, BytesBeyondTheLastWholeAlphabetAreSkipped) {
    const size_t size = std::strlen(kRunPasswordAlphabet);
    const unsigned limit = 256 - 256 % size;
    // Every byte value once: each letter comes from the same number of bytes below the limit.
    std::vector<unsigned char> bytes;
    for (unsigned b = 0; b < 256; ++b) bytes.push_back(static_cast<unsigned char>(b));
    size_t next = 0;
    const auto source = [&]() -> std::optional<unsigned char> {
        if (next == bytes.size()) return std::nullopt;
        return bytes[next++];
    };
    const auto password = MakeRunPassword(limit, source);
    ASSERT_TRUE(password);
    EXPECT_EQ(password->size(), limit);
    std::map<char, int> counts;
    for (char c : *password) ++counts[c];
    EXPECT_EQ(counts.size(), size);
    for (const auto& [letter, count] : counts) {
        EXPECT_EQ(count, static_cast<int>(limit / size)) << letter;
    }
    // The bytes at and above the limit gave nothing: asking for one more letter runs dry.
    next = 0;
    EXPECT_FALSE(MakeRunPassword(limit + 1, source));
}

TEST(RunPassword, SystemSourceGivesDistinctPasswords) {
    const auto a = MakeRunPassword(16, SystemRandomByte);
    const auto b = MakeRunPassword(16, SystemRandomByte);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->size(), 16u);
    EXPECT_EQ(a->find_first_not_of(kRunPasswordAlphabet), std::string::npos);
    EXPECT_NE(*a, *b);
}

}  // namespace
}  // namespace lumivo
