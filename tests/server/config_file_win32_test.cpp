// The server's settings file on Windows: stored byte for byte (no text-mode translation), saved
// over an existing file in one step, readable by its owner only, a damaged one kept beside it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "server/config_file.h"
#include "tests/support/unique_temp_dir.h"
#include "tests/support/win32_owner_only_acl.h"

namespace lumivo {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> Content(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ConfigFileWin32Test : public ::testing::Test {
  protected:
    ~ConfigFileWin32Test() override {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    const fs::path dir = testing_support::MakeUniqueTempDir("lumivo-svconfig-");
    const fs::path file = dir / kServerConfigFileName;
};

TEST_F(ConfigFileWin32Test, SavesAndLoadsEveryByteAndReplacesTheOldFile) {
    ASSERT_FALSE(dir.empty());
    ServerConfig config = MakeDefaultServerConfig();
    config.port = 0x1A0D0A;  // stored as 0A 0D 1A 00: line feed, carriage return, end of file
    config.blockSize = 13;
    config.SetPassword("line\nbreak");
    CFileSlots files(dir.string());
    SaveServerConfig(config, files);
    const auto bytes = SerializeServerConfig(config);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), Content(file));
    EXPECT_EQ(testing_support::OwnerOnlyAclProblem(file.string()), "");

    ServerConfig loaded;
    CFileSlots again(dir.string());
    EXPECT_EQ("", LoadServerConfig(loaded, again));
    EXPECT_EQ(0x1A0D0A, loaded.port);
    EXPECT_EQ(13, loaded.blockSize);
    EXPECT_EQ("line\nbreak", loaded.PasswordText());

    config.blockSize = 40;
    SaveServerConfig(config, again);
    EXPECT_EQ(40, DeserializeServerConfig(Content(file).data()).blockSize);
    EXPECT_EQ(testing_support::OwnerOnlyAclProblem(file.string()), "") << "after a replace";
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(std::vector<std::string>{kServerConfigFileName}, names) << "nothing left beside it";
}

TEST_F(ConfigFileWin32Test, DamagedFileIsKeptAsBadAndReplacedByDefaults) {
    ASSERT_FALSE(dir.empty());
    // The second damaged file takes the next number: the first copy is never written over.
    const std::vector<std::vector<uint8_t>> damaged = {std::vector<uint8_t>(99, 0x0A),
                                                       std::vector<uint8_t>(101, 0x1A)};
    const std::vector<std::string> keptAs = {".bad", ".bad.1"};
    for (size_t i = 0; i < damaged.size(); ++i) {
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(damaged[i].data()),
                   static_cast<std::streamsize>(damaged[i].size()));
        ServerConfig loaded;
        CFileSlots files(dir.string());
        const std::string note = LoadServerConfig(loaded, files);
        EXPECT_EQ(0u, note.find("Damaged settings file kept as ")) << note;
        EXPECT_NE(std::string::npos, note.find(keptAs[i] + ";")) << note;
        const auto defaults = SerializeServerConfig(MakeDefaultServerConfig());
        EXPECT_EQ(std::vector<uint8_t>(defaults.begin(), defaults.end()), Content(file));
    }
    for (size_t i = 0; i < damaged.size(); ++i) {
        EXPECT_EQ(damaged[i], Content(file.string() + keptAs[i])) << i;
    }
}

TEST_F(ConfigFileWin32Test, TemporaryFilesOfKilledSavesAreRemovedAtStart) {
    ASSERT_FALSE(dir.empty());
    const fs::path leftover = file.string() + ".4711.tmp";
    const fs::path other = dir / "other.cfg.4711.tmp";  // not a save of this file
    std::ofstream(leftover, std::ios::binary) << "half a sav";
    std::ofstream(other, std::ios::binary) << "another file's";
    ServerConfig loaded;
    CFileSlots files(dir.string());
    EXPECT_EQ("", LoadServerConfig(loaded, files));
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_TRUE(fs::exists(other));
}

}  // namespace
}  // namespace lumivo
