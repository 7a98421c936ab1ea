// Test support: a private directory with the server's settings file in it.
#pragma once

#include <cstdint>
#include <vector>

#include "server/config_file.h"
#include "tests/support/config_file_fixture.h"

namespace lumivo {

class ConfigFileTest : public testing_support::ConfigFileFixture {
  protected:
    ConfigFileTest() : ConfigFileFixture("lumivo-svconfig-", kServerConfigFileName) {}
    std::vector<uint8_t> Stored(const ServerConfig& c) const {
        const auto bytes = SerializeServerConfig(c);
        return {bytes.begin(), bytes.end()};
    }

    CFileSlots files{""};
    ServerConfig config;

    void SetUp() override { files = CFileSlots(dir.string()); }
};

}  // namespace lumivo
