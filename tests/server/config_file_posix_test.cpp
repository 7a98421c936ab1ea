// Owner-only modes of the server's settings file, which only POSIX systems have.
#include <gtest/gtest.h>

#include "tests/server/server_config_fixture.h"

namespace lumivo {
namespace {

TEST_F(ConfigFileTest, MissingFileIsWrittenOwnerOnly) {
    LoadServerConfig(config, files);
    ASSERT_EQ(ReadAll().size(), 100u);
    EXPECT_EQ(FileMode(), 0600u);
}

}  // namespace
}  // namespace lumivo
