#include "server/config_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "common/wire_io.h"
#include "tests/server/server_config_fixture.h"

namespace lumivo {
namespace {

namespace fs = std::filesystem;

TEST_F(ConfigFileTest, MissingFileGivesDefaultsWrittenBack) {
    LoadServerConfig(config, files);
    EXPECT_EQ(config.magic, 1331);
    EXPECT_EQ(config.blockSize, 96);
    EXPECT_EQ(config.frameInterval, 25);
    EXPECT_EQ(config.maxBlocksPerFrame, 1);
    EXPECT_EQ(config.resendHoldoff, 50);
    EXPECT_EQ(config.jpegQuality, 10);
    EXPECT_EQ(config.port, 21920);
    EXPECT_EQ(config.PasswordText(), "");

    const auto bytes = ReadAll();
    ASSERT_EQ(bytes.size(), 100u);
    // The empty password's first 43 bytes show the scramble table, the other 21 are zero.
    for (int i = 0; i < 43; ++i) EXPECT_EQ(bytes[36 + i], PasswordScrambleTable[i]) << i;
    for (int i = 43; i < 64; ++i) EXPECT_EQ(bytes[36 + i], 0) << i;
}

TEST_F(ConfigFileTest, DamagedFilesAreReplacedByDefaults) {
    ServerConfig custom = MakeDefaultServerConfig();
    custom.blockSize = 32;
    auto good = Stored(custom);
    auto wrongMagic = good;
    PutI32(wrongMagic.data(), 1333);
    auto shortFile = good;
    shortFile.pop_back();
    auto longFile = good;
    longFile.push_back(0);
    for (const auto& bytes : {shortFile, longFile, wrongMagic, std::vector<uint8_t>{}}) {
        WriteAll(bytes);
        LoadServerConfig(config, files);
        EXPECT_EQ(config.blockSize, 96) << bytes.size();
        EXPECT_EQ(ReadAll().size(), 100u);
        EXPECT_EQ(GetI32(ReadAll().data()), 1331);
    }
}

TEST_F(ConfigFileTest, LoadClampsRangesAndDerivesTheHoldoff) {
    struct {
        int offset;
        int32_t stored;
        int32_t ServerConfig::*field;
        int32_t loaded;
    } cases[] = {
        {4, 0, &ServerConfig::blockSize, 4},
        {4, 200, &ServerConfig::blockSize, 160},
        {8, 0, &ServerConfig::frameInterval, 1},
        {8, 5000, &ServerConfig::frameInterval, 1000},
        {12, -3, &ServerConfig::maxBlocksPerFrame, 1},
        {12, 9999, &ServerConfig::maxBlocksPerFrame, 4096},
        {24, 101, &ServerConfig::jpegQuality, 100},
        {28, 70000, &ServerConfig::port, 70000},
        {28, 1073741825, &ServerConfig::port, 1073741824},
        {28, 0, &ServerConfig::port, 1},
    };
    for (const auto& c : cases) {
        auto bytes = Stored(MakeDefaultServerConfig());
        PutI32(bytes.data() + c.offset, c.stored);
        WriteAll(bytes);
        LoadServerConfig(config, files);
        EXPECT_EQ(config.*c.field, c.loaded) << "offset " << c.offset << " value " << c.stored;
    }

    auto bytes = Stored(MakeDefaultServerConfig());
    PutI32(bytes.data() + 8, 30);  // frameInterval
    PutI32(bytes.data() + 16, 7);  // a stored hold-off is never used
    WriteAll(bytes);
    LoadServerConfig(config, files);
    EXPECT_EQ(config.resendHoldoff, 60);
}

TEST_F(ConfigFileTest, LongPasswordLayoutAndRoundTrip) {
    config = MakeDefaultServerConfig();
    const std::string password(63, 'p');
    config.SetPassword(password + "overflow");
    SaveServerConfig(config, files);
    const auto bytes = ReadAll();
    ASSERT_EQ(bytes.size(), 100u);
    for (int i = 0; i < 43; ++i) {
        EXPECT_EQ(bytes[36 + i], static_cast<uint8_t>('p' + PasswordScrambleTable[i])) << i;
    }
    for (int i = 43; i < 63; ++i) EXPECT_EQ(bytes[36 + i], 'p') << i;
    EXPECT_EQ(bytes[99], 0);
    EXPECT_EQ(config.PasswordText(), password);  // the record in memory stays plain

    ServerConfig loaded;
    LoadServerConfig(loaded, files);
    EXPECT_EQ(loaded.PasswordText(), password);
}

TEST_F(ConfigFileTest, UnterminatedStoredPasswordIsCutTo63Characters) {
    auto bytes = Stored(MakeDefaultServerConfig());
    std::vector<uint8_t> field(64, 'q');
    ScramblePassword(field.data());
    std::copy(field.begin(), field.end(), bytes.begin() + 36);
    WriteAll(bytes);
    LoadServerConfig(config, files);
    EXPECT_EQ(config.PasswordText(), std::string(63, 'q'));
    EXPECT_EQ(config.password[63], 0);
}

TEST_F(ConfigFileTest, ReadOnlyFileLoadsButSavesNothing) {
    if (WritesReadOnlyFiles()) GTEST_SKIP() << "root may write read-only files";
    ServerConfig custom = MakeDefaultServerConfig();
    custom.blockSize = 48;
    WriteAll(Stored(custom));
    fs::permissions(File(), fs::perms::owner_read);
    LoadServerConfig(config, files);
    EXPECT_EQ(config.blockSize, 48);
    config.blockSize = 64;
    SaveServerConfig(config, files);
    LoadServerConfig(config, files);
    EXPECT_EQ(config.blockSize, 48);
}

TEST_F(ConfigFileTest, SlotsReuseTheSamePathAndRunOut) {
    const int a = files.Register(kServerConfigFileName, CFileSlots::OpenMode::kWriteCreate);
    const int b = files.Register("SVCONFIG.CFG", CFileSlots::OpenMode::kWriteCreate);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(files.Register(kServerConfigFileName, CFileSlots::OpenMode::kRead), a);
    EXPECT_EQ(b, a);  // paths are compared without regard to case
    EXPECT_EQ(files.Register("missing.cfg", CFileSlots::OpenMode::kRead), -1);
    EXPECT_EQ(files.PathOf((dir / "x.cfg").string()), (dir / "x.cfg").string());
    for (int i = 1; i < CFileSlots::kSlotCount; ++i) {
        ASSERT_GE(files.Register("f" + std::to_string(i), CFileSlots::OpenMode::kWriteCreate), 0);
    }
    EXPECT_EQ(files.Register("one-too-many", CFileSlots::OpenMode::kWriteCreate), -1);
    files.Release(5);
    EXPECT_EQ(files.Register("one-too-many", CFileSlots::OpenMode::kWriteCreate), 5);
}

}  // namespace
}  // namespace lumivo
