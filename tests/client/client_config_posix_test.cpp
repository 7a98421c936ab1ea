// The POSIX side of the client's settings: owner-only modes and the per-user configuration
// directory found through the environment.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/config_dir.h"
#include "tests/client/client_config_fixture.h"

namespace lumivo {
namespace {

TEST_F(ClientConfigTest, MissingFileIsWrittenOwnerOnly) {
    LoadClientConfig(config, Dir());
    ASSERT_EQ(ReadAll().size(), 168u);
    EXPECT_EQ(FileMode(), 0600u);
}

TEST_F(ClientConfigTest, WiderPermissionsAreNarrowedOnSave) {
    WriteAll(Stored(Sample()));
    fs::permissions(File(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                fs::perms::others_read);
    SaveClientConfig(Sample(), Dir());
    EXPECT_EQ(FileMode(), 0600u);
    EXPECT_EQ(ReadAll(), Stored(Sample()));
}

TEST_F(ClientConfigTest, EnsureDirectoryCreatesParentsOwnerOnly) {
    const fs::path nested = dir / "a" / "b" / "lumivo";
    ASSERT_TRUE(EnsureDirectory(nested.string()));
    for (const fs::path& p : {dir / "a", dir / "a" / "b", nested}) EXPECT_EQ(ModeOf(p), 0700u) << p;
}

TEST_F(ClientConfigTest, TouchCreatesOwnerOnlyAndNarrowsWiderModes) {
    ASSERT_TRUE(TouchFileOwnerOnly(File().string()));
    EXPECT_EQ(FileMode(), 0600u);
    WriteAll({7, 8, 9});
    fs::permissions(File(), fs::perms::owner_read | fs::perms::owner_write |
                                fs::perms::others_read | fs::perms::others_write);
    ASSERT_TRUE(TouchFileOwnerOnly(File().string()));
    EXPECT_EQ(ReadAll(), (std::vector<uint8_t>{7, 8, 9}));
    EXPECT_EQ(FileMode(), 0600u);
}

class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : m_sName(name) {
        if (const char* old = std::getenv(name)) m_oldValue = old;
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (m_oldValue) {
            ::setenv(m_sName.c_str(), m_oldValue->c_str(), 1);
        } else {
            ::unsetenv(m_sName.c_str());
        }
    }

  private:
    std::string m_sName;
    std::optional<std::string> m_oldValue;
};

TEST(ConfigDirectoryTest, FollowsXdgConfigHomeThenHome) {
    const ScopedEnv home("HOME", "/home/tester");
    {
        const ScopedEnv xdg("XDG_CONFIG_HOME", "/tmp/xdg");
        EXPECT_EQ(DefaultConfigDirectory(), "/tmp/xdg/lumivo");
    }
    {
        const ScopedEnv xdg("XDG_CONFIG_HOME", "relative/dir");  // not absolute: ignored
        EXPECT_EQ(DefaultConfigDirectory(), "/home/tester/.config/lumivo");
    }
    {
        const ScopedEnv xdg("XDG_CONFIG_HOME", "");
        EXPECT_EQ(DefaultConfigDirectory(), "/home/tester/.config/lumivo");
    }
    const ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
    EXPECT_EQ(DefaultConfigDirectory(), "/home/tester/.config/lumivo");
}

}  // namespace
}  // namespace lumivo
