// The client's settings file on Windows: stored byte for byte (no text-mode translation),
// saved over an existing file in one step, readable by its owner only.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "client/client_config.h"
#include "tests/support/unique_temp_dir.h"
#include "tests/support/win32_owner_only_acl.h"

namespace lumivo {
namespace {

namespace fs = std::filesystem;

TEST(ClientConfigWin32Test, SavesAndLoadsEveryByteAndReplacesTheOldFile) {
    const fs::path dir = testing_support::MakeUniqueTempDir("lumivo-clconfig-");
    ASSERT_FALSE(dir.empty());
    ClientConfig config = MakeDefaultClientConfig();
    config.SetAddress("10.0.0.26");
    config.savedOriginX = 0x1A0D0A;  // stored as 0A 0D 1A 00: line feed, carriage return, EOF
    config.savedViewWidth = 240;
    for (const int32_t height : {268, 320}) {  // the second save replaces the first file
        config.savedViewHeight = height;
        SaveClientConfig(config, dir.string());
        std::ifstream in(ClientConfigPath(dir.string()), std::ios::binary);
        const std::vector<uint8_t> stored{std::istreambuf_iterator<char>(in), {}};
        const auto bytes = SerializeClientConfig(config);
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), stored);
        EXPECT_EQ(testing_support::OwnerOnlyAclProblem(ClientConfigPath(dir.string())), "");

        ClientConfig loaded = MakeDefaultClientConfig();
        EXPECT_EQ("", LoadClientConfig(loaded, dir.string()));
        EXPECT_EQ("10.0.0.26", loaded.AddressText());
        EXPECT_EQ(0x1A0D0A, loaded.savedOriginX);
        EXPECT_EQ(height, loaded.savedViewHeight);
    }
    EXPECT_EQ(1, std::distance(fs::directory_iterator(dir), fs::directory_iterator()))
        << "nothing left beside the file";
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

TEST(ClientConfigWin32Test, LeftoverTemporariesGoAndDamagedCopiesAreNumbered) {
    const fs::path dir = testing_support::MakeUniqueTempDir("lumivo-clconfig-");
    ASSERT_FALSE(dir.empty());
    const std::string path = ClientConfigPath(dir.string());
    std::ofstream(path + ".4711.tmp", std::ios::binary) << "half a sav";
    for (const char* kept : {".bad", ".bad.1"}) {
        std::ofstream(path, std::ios::binary) << "damaged";
        ClientConfig loaded;
        EXPECT_EQ("Damaged settings file kept as " + path + kept + "; using defaults.",
                  LoadClientConfig(loaded, dir.string()));
        std::ifstream in(path + kept, std::ios::binary);
        EXPECT_EQ("damaged", std::string(std::istreambuf_iterator<char>(in), {}));
    }
    EXPECT_FALSE(fs::exists(path + ".4711.tmp"));
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

}  // namespace
}  // namespace lumivo
