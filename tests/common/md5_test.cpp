#include "common/md5.h"

#include <gtest/gtest.h>

#include <string>

namespace lumivo {
namespace {

std::string Hex(const std::array<uint8_t, 16>& digest) {
    static const char* kDigits = "0123456789abcdef";
    std::string out;
    for (uint8_t b : digest) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

// The test suite of RFC 1321, appendix A.5.
TEST(Md5, MatchesTheRfcTestSuite) {
    const struct {
        const char* input;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Hex(ComputePasswordDigest(c.input)), c.digest) << '"' << c.input << '"';
    }
}

TEST(Md5, PiecewiseUpdatesAcrossBlockBoundariesGiveTheSameDigest) {
    std::string text;
    for (int i = 0; i < 300; ++i) text += static_cast<char>('a' + i % 26);
    const auto whole = ComputePasswordDigest(text);
    for (size_t split : {1u, 55u, 56u, 63u, 64u, 65u, 128u, 299u}) {
        CMd5 md5;
        md5.Update(reinterpret_cast<const uint8_t*>(text.data()), split);
        md5.Update(reinterpret_cast<const uint8_t*>(text.data()) + split, text.size() - split);
        EXPECT_EQ(md5.Final(), whole) << "split at " << split;
    }
}

}  // namespace
}  // namespace lumivo
