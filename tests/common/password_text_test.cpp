// The one rule for typed passwords: UTF-8, at most 63 bytes, said why otherwise.
#include "common/password_text.h"

#include <gtest/gtest.h>

namespace lumivo {
namespace {

TEST(PasswordTextTest, UtfEightOfAtMost63BytesPassesAndAnythingElseIsNamed) {
    const std::string euro = "\xe2\x82\xac";
    std::string euros21;
    for (int i = 0; i < 21; ++i) euros21 += euro;
    struct Case {
        std::string text;
        std::string problem;
    } cases[] = {
        {"", ""},
        {"open sesame", ""},
        {"p" + euro + "ss w\xc3\xb6rd", ""},
        {"\xf0\x9f\x94\x91 key", ""},  // four bytes
        {euros21, ""},                 // 63 bytes
        {std::string(63, 'x'), ""},
        {std::string(64, 'x'), "A password has at most 63 bytes (UTF-8); this one has 64."},
        {euros21 + euro, "A password has at most 63 bytes (UTF-8); this one has 66."},
        {"p\xe4ss", "A password is UTF-8 text; this one is not."},           // Latin-1
        {"\xe2\x82", "A password is UTF-8 text; this one is not."},          // cut short
        {"\xc0\xaf", "A password is UTF-8 text; this one is not."},          // overlong '/'
        {"\xed\xa0\x80", "A password is UTF-8 text; this one is not."},      // surrogate
        {"\xf4\x90\x80\x80", "A password is UTF-8 text; this one is not."},  // past U+10FFFF
        {"\x80", "A password is UTF-8 text; this one is not."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(PasswordTextProblem(c.text), c.problem);
    }
}

}  // namespace
}  // namespace lumivo
