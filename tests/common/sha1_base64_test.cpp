#include <gtest/gtest.h>

#include <string>

#include "common/base64.h"
#include "common/sha1.h"

namespace lumivo {
namespace {

std::string Hex(const std::array<uint8_t, 20>& digest) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : digest) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

TEST(Sha1Test, DigestsOfTheStandardsExamples) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",  // 448 bits: two blocks
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const auto& [message, digest] : cases) {
        CSha1 whole;
        whole.Update(message);
        EXPECT_EQ(Hex(whole.Final()), digest) << message.size();
        // Fed in uneven pieces, the same digest.
        CSha1 pieces;
        for (size_t at = 0; at < message.size(); at += 63) {
            pieces.Update(std::string_view(message).substr(at, 63));
        }
        EXPECT_EQ(Hex(pieces.Final()), digest) << message.size();
    }
}

TEST(Base64Test, EncodesAndDecodesTheStandardsExamplesAndRefusesOtherTexts) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\xff\xfe\x00", 3), "//4A"},
    };
    for (const auto& [bytes, text] : cases) {
        const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
        EXPECT_EQ(EncodeBase64(data, bytes.size()), text);
        const auto decoded = DecodeBase64(text);
        ASSERT_TRUE(decoded) << text;
        EXPECT_EQ(std::string(decoded->begin(), decoded->end()), bytes);
    }
    for (const char* bad :
         {"Zg", "Zg=", "Zh==", "Zm9=", "Z===", "=Zg=", "Zg==Zg==", "Zm9v!A==", "Zm 9v"}) {
        EXPECT_FALSE(DecodeBase64(bad)) << bad;
    }
}

}  // namespace
}  // namespace lumivo
