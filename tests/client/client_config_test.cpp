#include "client/client_config.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "common/config_dir.h"
#include "common/diagnostics.h"
#include "common/password_scramble.h"
#include "common/wire_io.h"
#include "tests/support/as_ordinary_user.h"
#include "tests/support/config_file_fixture.h"
#include "tests/support/settings_attacks.h"

namespace lumivo {
namespace {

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

void ExpectSameRecord(const ClientConfig& a, const ClientConfig& b) {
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

void ExpectDefaults(const ClientConfig& c) {
    EXPECT_EQ(c.magic, 1333);
    EXPECT_EQ(c.port, 21920);
    EXPECT_EQ(c.AddressText(), "255.255.255.255");
    EXPECT_EQ(c.PasswordText(), "");
    ExpectSameRecord(c, MakeDefaultClientConfig());
}

TEST_F(ClientConfigTest, StoredLayoutPutsEveryFieldAtItsOffset) {
    const auto bytes = SerializeClientConfig(Sample());
    ASSERT_EQ(bytes.size(), 168u);
    EXPECT_EQ(GetI32(&bytes[0]), 1333);                                                // magic
    EXPECT_EQ(GetI32(&bytes[4]), 5901);                                                // port
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[8])), "192.168.7.42");  // address
    EXPECT_EQ(bytes[8 + 12], 0);                                    // address terminator
    EXPECT_EQ(bytes[72], uint8_t('s' + PasswordScrambleTable[0]));  // password, scrambled
    EXPECT_EQ(GetI32(&bytes[136]), 1920);                           // savedScreenWidth
    EXPECT_EQ(GetI32(&bytes[140]), 1080);                           // savedScreenHeight
    EXPECT_EQ(GetI32(&bytes[144]), 640);                            // savedOriginX
    EXPECT_EQ(GetI32(&bytes[148]), -16);                            // savedOriginY
    EXPECT_EQ(GetI32(&bytes[152]), 480);                            // savedRegionWidth
    EXPECT_EQ(GetI32(&bytes[156]), 536);                            // savedRegionHeight
    EXPECT_EQ(GetI32(&bytes[160]), 240);                            // savedViewWidth
    EXPECT_EQ(GetI32(&bytes[164]), 268);                            // savedViewHeight
    ExpectSameRecord(DeserializeClientConfig(bytes.data()), Sample());
}

TEST_F(ClientConfigTest, MissingFileGivesDefaultsWrittenOwnerOnly) {
    config = Sample();
    LoadClientConfig(config, Dir());
    ExpectDefaults(config);
    const auto bytes = ReadAll();
    ASSERT_EQ(bytes.size(), 168u);
    EXPECT_EQ(bytes, Stored(MakeDefaultClientConfig()));
    EXPECT_EQ(GetI32(&bytes[0]), 1333);
    EXPECT_EQ(GetI32(&bytes[4]), 21920);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[8])), "255.255.255.255");
    EXPECT_EQ(FileMode(), 0600u);
}

TEST_F(ClientConfigTest, LongerFileIsLoadedAndRewrittenAt168Bytes) {
    std::vector<uint8_t> bytes = Stored(Sample());
    bytes.resize(200, 0xAB);
    WriteAll(bytes);

    LoadClientConfig(config, Dir());
    ExpectSameRecord(config, Sample());
    EXPECT_EQ(ReadAll().size(), 200u);  // a good load writes nothing

    SaveClientConfig(config, Dir());
    EXPECT_EQ(ReadAll(), Stored(Sample()));
}

TEST_F(ClientConfigTest, ShortOrForeignFilesAreReplacedByDefaults) {
    std::vector<uint8_t> wrongMagic = Stored(Sample());
    PutI32(wrongMagic.data(), 1331);  // the server's marker
    std::vector<uint8_t> zeroMagic = Stored(Sample());
    PutI32(zeroMagic.data(), 0);
    std::vector<uint8_t> serverSized = Stored(Sample());
    serverSized.resize(100);  // a server file's length, with the client's own marker
    std::vector<uint8_t> oneShort = Stored(Sample());
    oneShort.resize(167);
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},           {"100 bytes", serverSized},
        {"167 bytes", oneShort}, {"magic 1331", wrongMagic},
        {"magic 0", zeroMagic},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteAll(c.bytes);
        config = Sample();
        LoadClientConfig(config, Dir());
        ExpectDefaults(config);
        EXPECT_EQ(ReadAll(), Stored(MakeDefaultClientConfig()));
    }
}

TEST_F(ClientConfigTest, FiveCharacterPasswordLayout) {
    config = MakeDefaultClientConfig();
    config.SetPassword("hello");
    SaveClientConfig(config, Dir());
    const auto bytes = ReadAll();
    ASSERT_EQ(bytes.size(), 168u);
    const std::string text = "hello";
    for (int i = 0; i < 5; ++i) {  // bytes 72..76: the characters, scrambled
        EXPECT_EQ(bytes[72 + i], uint8_t(text[i] + PasswordScrambleTable[i])) << i;
    }
    for (int i = 5; i < 43; ++i) {  // bytes 77..114: the table's values added to zero
        EXPECT_EQ(bytes[72 + i], PasswordScrambleTable[i]) << i;
    }
    for (int i = 43; i < 64; ++i) {  // bytes 115..135: stored as they are
        EXPECT_EQ(bytes[72 + i], 0) << i;
    }
    EXPECT_EQ(config.PasswordText(), "hello");  // the record in memory stays plain

    ClientConfig loaded;
    LoadClientConfig(loaded, Dir());
    EXPECT_EQ(loaded.PasswordText(), "hello");
}

TEST_F(ClientConfigTest, PasswordBytesAreStoredAsTheServerStoresThem) {
    // Any 64 bytes, zero or not, go through the same scramble as in the server's file.
    std::array<uint8_t, kPasswordFieldSize> field{};
    for (int i = 0; i < kPasswordFieldSize; ++i) field[i] = uint8_t(i * 37 + 11);
    config = MakeDefaultClientConfig();
    config.password = field;
    const auto bytes = SerializeClientConfig(config);
    std::array<uint8_t, kPasswordFieldSize> expected = field;
    ScramblePassword(expected.data());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes.begin() + 72));
    EXPECT_EQ(DeserializeClientConfig(bytes.data()).password, field);
}

TEST_F(ClientConfigTest, UnterminatedTextsAreCutTo63Characters) {
    ClientConfig stored = Sample();
    stored.address.fill('A');
    stored.password.fill('p');
    WriteAll(Stored(stored));

    LoadClientConfig(config, Dir());
    EXPECT_EQ(config.address[63], 0);
    EXPECT_EQ(config.password[63], 0);
    EXPECT_EQ(config.AddressText(), std::string(63, 'A'));
    EXPECT_EQ(config.PasswordText(), std::string(63, 'p'));
    EXPECT_EQ(config.port, Sample().port);  // the rest of the record is taken
}

TEST_F(ClientConfigTest, TextSettersCutAndClearTheField) {
    config = MakeDefaultClientConfig();
    config.SetPassword(std::string(80, 'x'));
    EXPECT_EQ(config.PasswordText(), std::string(63, 'x'));
    EXPECT_EQ(config.password[63], 0);
    config.SetPassword("ab");
    EXPECT_EQ(config.PasswordText(), "ab");
    EXPECT_TRUE(std::all_of(config.password.begin() + 2, config.password.end(),
                            [](uint8_t b) { return b == 0; }));
    config.SetAddress(std::string(64, '9'));
    EXPECT_EQ(config.AddressText(), std::string(63, '9'));
}

TEST_F(ClientConfigTest, SaveWithoutTheMarkerWritesNothing) {
    config = Sample();
    config.magic = 1331;
    SaveClientConfig(config, Dir());
    EXPECT_FALSE(fs::exists(File()));

    WriteAll(Stored(Sample()));
    config.magic = 0;
    SaveClientConfig(config, Dir());
    EXPECT_EQ(ReadAll(), Stored(Sample()));
}

TEST_F(ClientConfigTest, ReadOnlyFileIsLeftAloneSilently) {
    if (::geteuid() == 0) GTEST_SKIP() << "root may write read-only files";
    WriteAll(Stored(Sample()));
    fs::permissions(File(), fs::perms::owner_read);
    ClientConfig other = MakeDefaultClientConfig();
    other.SetPassword("changed");
    SetDiagnosticsOutput(nullptr);  // quiet whatever LUMIVO_DEBUG says
    testing::internal::CaptureStderr();
    SaveClientConfig(other, Dir());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(ReadAll(), Stored(Sample()));
    EXPECT_EQ(other.PasswordText(), "changed");
}

TEST_F(ClientConfigTest, UnwritablePlacesAreHandledSilently) {
    // A directory where the file should be, and a program directory that does not exist:
    // the load falls back to the defaults in memory and neither save writes anything.
    fs::create_directory(File());
    config = Sample();
    SetDiagnosticsOutput(nullptr);  // quiet whatever LUMIVO_DEBUG says
    testing::internal::CaptureStderr();
    LoadClientConfig(config, Dir());
    SaveClientConfig(Sample(), Dir());
    LoadClientConfig(config, (dir / "missing").string());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ExpectDefaults(config);
    EXPECT_TRUE(fs::is_directory(File()));
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST_F(ClientConfigTest, WiderPermissionsAreNarrowedOnSave) {
    WriteAll(Stored(Sample()));
    fs::permissions(File(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                fs::perms::others_read);
    SaveClientConfig(Sample(), Dir());
    EXPECT_EQ(FileMode(), 0600u);
    EXPECT_EQ(ReadAll(), Stored(Sample()));
}

TEST_F(ClientConfigTest, PlantedFilesAreRefusedAndLeftUntouched) {
    ClientConfig planted = Sample();
    planted.SetPassword("intruder");
    testing_support::ExpectAttacksRefused(dir, kClientConfigFileName, Stored(planted),
                                          [](const std::string& at) {
                                              ClientConfig loaded;
                                              const std::string note = LoadClientConfig(loaded, at);
                                              SaveClientConfig(loaded, at);
                                              return note + "\n" + loaded.PasswordText();
                                          });
}

TEST_F(ClientConfigTest, DamagedFileIsKeptAsBadAndSaidSo) {
    std::vector<uint8_t> oneShort = Stored(Sample());
    oneShort.resize(167);
    std::vector<uint8_t> serverMarker = Stored(Sample());
    PutI32(serverMarker.data(), 1331);
    // The second damaged file takes the next number: the first copy stays as it was.
    const std::vector<std::vector<uint8_t>> damaged = {oneShort, serverMarker};
    const std::vector<fs::path> kept = {File().string() + ".bad", File().string() + ".bad.1"};
    for (size_t i = 0; i < damaged.size(); ++i) {
        WriteAll(damaged[i]);
        EXPECT_EQ(LoadClientConfig(config, Dir()),
                  "Damaged settings file kept as " + kept[i].string() + "; using defaults.");
        EXPECT_EQ(ReadAll(), Stored(MakeDefaultClientConfig()));
    }
    for (size_t i = 0; i < damaged.size(); ++i) {
        std::ifstream in(kept[i], std::ios::binary);
        EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}), damaged[i]) << i;
    }
    // A longer file is a good one: nothing to tell, nothing moved.
    fs::remove(kept[0]);
    fs::remove(kept[1]);
    std::vector<uint8_t> longer = Stored(Sample());
    longer.resize(200, 0xAB);
    WriteAll(longer);
    EXPECT_EQ(LoadClientConfig(config, Dir()), "");
    EXPECT_FALSE(fs::exists(kept[0]));
}

TEST_F(ClientConfigTest, TemporaryFilesOfKilledSavesAreRemovedAtStart) {
    WriteAll(Stored(Sample()));
    const long ended = EndedProcessId();
    Plant(TemporaryOf(ended), "half a sav");
    const long linked = EndedProcessId();
    Plant(dir / "target", "not ours");
    fs::create_symlink(dir / "target", TemporaryOf(linked));
    Plant(TemporaryOf(1), "under way");  // pid 1 always runs
    EXPECT_EQ(LoadClientConfig(config, Dir()), "");
    std::vector<fs::path> left(fs::directory_iterator(dir), {});
    std::sort(left.begin(), left.end());
    std::vector<fs::path> expected = {File(), TemporaryOf(1), TemporaryOf(linked), dir / "target"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
    EXPECT_TRUE(fs::is_symlink(TemporaryOf(linked)));
}

TEST_F(ClientConfigTest, SaveThatCannotWriteAllLeavesTheOldFile) {
    WriteAll(Stored(Sample()));
    testing_support::GiveToOperatingUser(dir);
    testing_support::GiveToOperatingUser(File());
    const auto answer = testing_support::RunAsOperatingUser([&] {
        IgnoreFileSizeSignal();        // as the programs do at start
        const rlimit limit{100, 100};  // fewer bytes than a record, as on a full disk
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string("no limit");
        SaveClientConfig(MakeDefaultClientConfig(), Dir());
        return std::string("saved");
    });
    ASSERT_TRUE(answer);
    ASSERT_EQ(*answer, "saved");
    EXPECT_EQ(ReadAll(), Stored(Sample()));
    std::vector<fs::path> entries(fs::directory_iterator(dir), {});
    EXPECT_EQ(entries, std::vector<fs::path>{File()});  // no temporary file left behind
}

// ---- the configuration directory and file helpers beneath the file ----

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

TEST_F(ClientConfigTest, EnsureDirectoryCreatesParentsOwnerOnly) {
    const fs::path nested = dir / "a" / "b" / "lumivo";
    ASSERT_TRUE(EnsureDirectory(nested.string()));
    for (const fs::path& p : {dir / "a", dir / "a" / "b", nested}) {
        struct stat st {};
        ASSERT_EQ(::stat(p.c_str(), &st), 0) << p;
        EXPECT_EQ(st.st_mode & 0777, 0700u) << p;
    }
    EXPECT_TRUE(EnsureDirectory(nested.string()));  // already there
    EXPECT_TRUE(EnsureDirectory(nested.string() + "/"));
    EXPECT_FALSE(EnsureDirectory(""));
    WriteAll({1, 2, 3});
    EXPECT_FALSE(EnsureDirectory(File().string()));              // a file is in the way
    EXPECT_FALSE(EnsureDirectory((File() / "below").string()));  // and below a file
}

TEST_F(ClientConfigTest, ReadFileBytesIsBoundedAndReportsTheWholeSize) {
    std::vector<uint8_t> content(1000);
    for (size_t i = 0; i < content.size(); ++i) content[i] = uint8_t(i);
    ASSERT_TRUE(WriteFileOwnerOnly(File().string(), content.data(), content.size()));

    const auto head = ReadFileBytes(File().string(), 168);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->totalSize, 1000u);
    EXPECT_EQ(head->bytes, std::vector<uint8_t>(content.begin(), content.begin() + 168));
    const auto all = ReadFileBytes(File().string(), 1 << 20);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->bytes, content);
    EXPECT_EQ(FileSize(File().string()), 1000);

    ASSERT_TRUE(WriteFileOwnerOnly(File().string(), content.data(), 10));  // truncates
    EXPECT_EQ(FileSize(File().string()), 10);

    EXPECT_FALSE(ReadFileBytes((dir / "none").string(), 10));
    EXPECT_EQ(FileSize((dir / "none").string()), -1);
    EXPECT_FALSE(ReadFileBytes(dir.string(), 10));  // a directory is no file
    EXPECT_EQ(FileSize(dir.string()), -1);
}

TEST_F(ClientConfigTest, TouchCreatesOwnerOnlyAndKeepsContent) {
    ASSERT_TRUE(TouchFileOwnerOnly(File().string()));
    EXPECT_EQ(FileSize(File().string()), 0);
    EXPECT_EQ(FileMode(), 0600u);
    WriteAll({7, 8, 9});
    fs::permissions(File(), fs::perms::owner_read | fs::perms::owner_write |
                                fs::perms::others_read | fs::perms::others_write);
    ASSERT_TRUE(TouchFileOwnerOnly(File().string()));
    EXPECT_EQ(ReadAll(), (std::vector<uint8_t>{7, 8, 9}));
    EXPECT_EQ(FileMode(), 0600u);
    EXPECT_FALSE(TouchFileOwnerOnly((dir / "missing" / "x").string()));
}

}  // namespace
}  // namespace lumivo
