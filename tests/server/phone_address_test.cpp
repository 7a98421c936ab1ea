#include "server/phone_address.h"

#include <gtest/gtest.h>

namespace lumivo {
namespace {

TEST(PhoneAddressTest, TheLineAndTheLabelNameEveryAddressWithThePort) {
    struct Case {
        std::vector<std::string> addresses;
        int32_t port;
        std::string line;
        std::string label;
    };
    const Case cases[] = {
        {{}, 21920, "", "Phone: no network address found"},
        {{"192.168.1.5"},
         21920,
         "Open http://192.168.1.5:21920/ in a phone's browser.",
         "Phone: http://192.168.1.5:21920/"},
        {{"192.168.1.5", "10.0.0.7"},
         8080,
         "Open http://192.168.1.5:8080/ or http://10.0.0.7:8080/ in a phone's browser.",
         "Phone: http://192.168.1.5:8080/ (+1 more)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PhoneAddressLine(c.addresses, c.port), c.line);
        EXPECT_EQ(PhoneAddressLabel(c.addresses, c.port), c.label);
    }
}

}  // namespace
}  // namespace lumivo
