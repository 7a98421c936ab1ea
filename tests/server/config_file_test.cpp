#include "server/config_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

#include <sys/resource.h>

#include "common/config_dir.h"
#include "common/diagnostics.h"
#include "common/wire_io.h"
#include "tests/support/as_ordinary_user.h"
#include "tests/support/config_file_fixture.h"
#include "tests/support/settings_attacks.h"

namespace lumivo {
namespace {

namespace fs = std::filesystem;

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

TEST_F(ConfigFileTest, MissingFileGivesDefaultsWrittenOwnerOnly) {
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
    EXPECT_EQ(FileMode(), 0600u);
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
    if (::geteuid() == 0) GTEST_SKIP() << "root may write read-only files";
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

// ---- files that cannot be subverted, and nothing lost without a word ----

// Loads and saves as a start and a shutdown do; the load's text, a newline, the password.
std::string LoadAndSave(const std::string& dir) {
    CFileSlots files(dir);
    ServerConfig config;
    const std::string note = LoadServerConfig(config, files);
    SaveServerConfig(config, files);
    return note + "\n" + std::string(config.PasswordText());
}

std::vector<uint8_t> RecordWithPassword(const std::string& password) {
    ServerConfig config = MakeDefaultServerConfig();
    config.SetPassword(password);
    const auto bytes = SerializeServerConfig(config);
    return {bytes.begin(), bytes.end()};
}

mode_t ModeOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

std::vector<std::string> Names(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

void SaveWithPassword(const std::string& dir, const std::string& password) {
    CFileSlots files(dir);
    ServerConfig config = MakeDefaultServerConfig();
    config.SetPassword(password);
    SaveServerConfig(config, files);
}

TEST_F(ConfigFileTest, PlantedFilesAreRefusedAndLeftUntouched) {
    testing_support::ExpectAttacksRefused(dir, kServerConfigFileName,
                                          RecordWithPassword("intruder"), LoadAndSave);
}

TEST_F(ConfigFileTest, OwnDirectoryAndFileOthersCouldUseAreTightenedAndTaken) {
    WriteAll(RecordWithPassword("mine"));
    fs::permissions(dir, fs::perms(0777));
    fs::permissions(File(), fs::perms(0666));
    testing_support::GiveToOperatingUser(dir);
    testing_support::GiveToOperatingUser(File());
    // The programs make sure of their directory before they load (EnsureDirectory).
    const auto answer = testing_support::RunAsOperatingUser(
        [&] { return EnsureDirectory(dir.string()) ? LoadAndSave(dir.string()) : "no directory"; });
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, "\nmine");
    EXPECT_EQ(ModeOf(dir), 0700u);
    EXPECT_EQ(ModeOf(File()), 0600u);
}

TEST_F(ConfigFileTest, DamagedFileIsKeptAsBadAndSaidSo) {
    auto wrongMagic = RecordWithPassword("x");
    PutI32(wrongMagic.data(), 1333);
    auto longFile = RecordWithPassword("y");
    longFile.push_back(0);
    // Each damaged file gets a name of its own: an earlier copy is never written over.
    const std::vector<std::vector<uint8_t>> damaged = {wrongMagic, longFile, {}};
    const std::vector<std::string> keptAs = {".bad", ".bad.1", ".bad.2"};
    for (size_t i = 0; i < damaged.size(); ++i) {
        WriteAll(damaged[i]);
        const std::string kept = File().string() + keptAs[i];
        EXPECT_EQ(LoadAndSave(dir.string()),
                  "Damaged settings file kept as " + kept + "; using defaults.\n")
            << i;
        EXPECT_EQ(ReadAll(), Stored(MakeDefaultServerConfig()));
    }
    for (size_t i = 0; i < damaged.size(); ++i) {
        std::ifstream kept(File().string() + keptAs[i], std::ios::binary);
        EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(kept), {}), damaged[i]) << i;
    }
    // A taken name is skipped even when it is a dangling link.
    fs::create_symlink(dir / "nowhere", File().string() + ".bad.3");
    WriteAll(wrongMagic);
    EXPECT_EQ(LoadAndSave(dir.string()),
              "Damaged settings file kept as " + File().string() + ".bad.4; using defaults.\n");
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
    // A file that is taken, or missing, has nothing to tell.
    fs::remove(File());
    EXPECT_EQ(LoadAndSave(dir.string()), "\n");
    EXPECT_EQ(LoadAndSave(dir.string()), "\n");
}

TEST_F(ConfigFileTest, TemporaryFilesOfKilledSavesAreRemovedAtStart) {
    const long ended = EndedProcessId();
    WriteAll(RecordWithPassword("kept"));
    Plant(TemporaryOf(ended), "half a sav");
    Plant(TemporaryOf(::getpid()), "an earlier run of this number");
    // Kept: a save under way in a running process (pid 1 always runs), names that are not a
    // save's, a link of a save's name (its target untouched) and a directory of one.
    Plant(TemporaryOf(1), "under way");
    Plant(File().string() + ".tmp", "no number");
    Plant(File().string() + ".12a.tmp", "no number");
    Plant(dir / ("other.cfg." + std::to_string(ended) + ".tmp"), "another file's");
    Plant(dir / "target", "not ours to remove");
    const long ended2 = EndedProcessId();
    fs::create_symlink(dir / "target", TemporaryOf(ended2));
    const long ended3 = EndedProcessId();
    fs::create_directory(TemporaryOf(ended3));
    std::vector<std::string> expected = Names(dir);
    expected.erase(std::find(expected.begin(), expected.end(), TemporaryOf(ended).filename()));
    expected.erase(std::find(expected.begin(), expected.end(), TemporaryOf(::getpid()).filename()));

    EXPECT_EQ(LoadServerConfig(config, files), "");
    EXPECT_EQ(config.PasswordText(), "kept");
    EXPECT_EQ(Names(dir), expected);
    std::ifstream target(dir / "target");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(target), {}), "not ours to remove");
}

TEST_F(ConfigFileTest, UnreadableFileIsSaidSoAndKeptWhenItMayBeReplaced) {
    const auto record = RecordWithPassword("locked away");
    const fs::path kept = File().string() + ".bad";
    struct {
        fs::perms mode;
        bool replaced;  // a file its owner may write is kept as .bad and replaced
    } cases[] = {{fs::perms::owner_write, true}, {fs::perms::none, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        fs::remove(kept);
        WriteAll(record);
        fs::permissions(File(), c.mode);
        testing_support::GiveToOperatingUser(dir);
        testing_support::GiveToOperatingUser(File());
        const auto answer =
            testing_support::RunAsOperatingUser([&] { return LoadAndSave(dir.string()); });
        ASSERT_TRUE(answer);
        const fs::path left = c.replaced ? kept : File();
        EXPECT_EQ(*answer,
                  c.replaced
                      ? "Unreadable settings file kept as " + kept.string() + "; using defaults.\n"
                      : "Cannot read settings file " + File().string() + "; using defaults.\n");
        EXPECT_EQ(ModeOf(left), static_cast<mode_t>(c.mode));  // kept as it was
        fs::permissions(left, fs::perms::owner_read);
        std::ifstream in(left, std::ios::binary);
        EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}), record);
        EXPECT_EQ(ReadAll(), c.replaced ? Stored(MakeDefaultServerConfig()) : record);
        EXPECT_EQ(fs::exists(kept), c.replaced);
    }
}

TEST_F(ConfigFileTest, SaveReplacesTheFileWholeOrNotAtAll) {
    const auto old = RecordWithPassword("old");
    WriteAll(old);
    testing_support::GiveToOperatingUser(dir);
    testing_support::GiveToOperatingUser(File());
    // A save that cannot write all 100 bytes (here a file size limit of 60 bytes, as a full
    // disk would) leaves the old file as it was and no temporary file behind.
    const auto failed = testing_support::RunAsOperatingUser([&] {
        IgnoreFileSizeSignal();  // as the programs do at start
        const rlimit limit{60, 60};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string("no limit");
        SaveWithPassword(dir.string(), "new");
        return std::string("saved");
    });
    ASSERT_TRUE(failed);
    ASSERT_EQ(*failed, "saved");
    EXPECT_EQ(ReadAll(), old);
    EXPECT_EQ(Names(dir), std::vector<std::string>{kServerConfigFileName});

    // Without the limit the new content arrives, again with nothing left beside it.
    const auto saved = testing_support::RunAsOperatingUser([&] {
        SaveWithPassword(dir.string(), "new");
        return std::string("saved");
    });
    ASSERT_TRUE(saved);
    EXPECT_EQ(ReadAll(), RecordWithPassword("new"));
    EXPECT_EQ(FileMode(), 0600u);
    EXPECT_EQ(Names(dir), std::vector<std::string>{kServerConfigFileName});
}

TEST_F(ConfigFileTest, SaveThatFailsIsToldOnTheDiagnosticChannelOnly) {
    const struct {
        const char* name;
        std::function<void()> plant;
        const char* line;
    } cases[] = {
        {"link", [&] { fs::create_symlink(dir / "elsewhere", File()); }, "a symbolic link"},
        {"read-only file",
         [&] {
             WriteAll(RecordWithPassword("kept"));
             fs::permissions(File(), fs::perms::owner_read);
         },
         "cannot be written"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(File());
        c.plant();
        std::FILE* channel = std::tmpfile();
        ASSERT_NE(channel, nullptr);
        SetDiagnosticsOutput(channel);
        testing::internal::CaptureStderr();
        SaveServerConfig(MakeDefaultServerConfig(), files);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // nothing for the user
        SetDiagnosticsOutput(nullptr);
        std::rewind(channel);
        std::string text;
        for (int ch; (ch = std::fgetc(channel)) != EOF;) text += static_cast<char>(ch);
        std::fclose(channel);
        EXPECT_EQ(text, "lumivo: config: cannot save " + File().string() + ": " + c.line + "\n");
    }
}

}  // namespace
}  // namespace lumivo
