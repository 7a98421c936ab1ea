// Test support: a private program directory with the client's settings file in it, a sample
// record and checks of whole records.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "client/client_config.h"
#include "tests/support/config_file_fixture.h"

namespace lumivo {

namespace fs = std::filesystem;

class ClientConfigTest : public testing_support::ConfigFileFixture {
  protected:
    ClientConfigTest() : ConfigFileFixture("lumivo-clconfig-", kClientConfigFileName) {}
    static std::vector<uint8_t> Stored(const ClientConfig& c) {
        const auto bytes = SerializeClientConfig(c);
        return {bytes.begin(), bytes.end()};
    }
    // A record with every field set to something other than its default.
    static ClientConfig Sample() {
        ClientConfig c = MakeDefaultClientConfig();
        c.port = 5901;
        c.SetAddress("192.168.7.42");
        c.SetPassword("s3cret");
        c.savedScreenWidth = 1920;
        c.savedScreenHeight = 1080;
        c.savedOriginX = 640;
        c.savedOriginY = -16;
        c.savedRegionWidth = 480;
        c.savedRegionHeight = 536;
        c.savedViewWidth = 240;
        c.savedViewHeight = 268;
        return c;
    }
    std::string Dir() const { return dir.string(); }

    ClientConfig config;
};

inline void ExpectSameRecord(const ClientConfig& a, const ClientConfig& b) {
    EXPECT_EQ(a.magic, b.magic);
    EXPECT_EQ(a.port, b.port);
    EXPECT_EQ(a.address, b.address);
    EXPECT_EQ(a.password, b.password);
    EXPECT_EQ(a.savedScreenWidth, b.savedScreenWidth);
    EXPECT_EQ(a.savedScreenHeight, b.savedScreenHeight);
    EXPECT_EQ(a.savedOriginX, b.savedOriginX);
    EXPECT_EQ(a.savedOriginY, b.savedOriginY);
    EXPECT_EQ(a.savedRegionWidth, b.savedRegionWidth);
    EXPECT_EQ(a.savedRegionHeight, b.savedRegionHeight);
    EXPECT_EQ(a.savedViewWidth, b.savedViewWidth);
    EXPECT_EQ(a.savedViewHeight, b.savedViewHeight);
}

inline void ExpectDefaults(const ClientConfig& c) {
    EXPECT_EQ(c.magic, 1333);
    EXPECT_EQ(c.port, 21920);
    EXPECT_EQ(c.AddressText(), "255.255.255.255");
    EXPECT_EQ(c.PasswordText(), "");
    ExpectSameRecord(c, MakeDefaultClientConfig());
}

}  // namespace lumivo
