// Test support: what another local user could leave where a program looks for its settings
// file, and a check that a program's load and save (run as an ordinary user) neither trust it
// nor change anything there. Shared by the tests of both settings files.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tests/support/as_ordinary_user.h"

namespace lumivo::testing_support {

namespace fs = std::filesystem;

// What lies at one name: kind, mode, owner, link target and (regular files only) content.
struct EntryState {
    mode_t mode = 0;
    uid_t owner = 0;
    std::string target;
    std::string content;
    bool operator==(const EntryState&) const = default;
};

// Every entry below root, by relative path, read without following links or opening FIFOs.
inline std::map<std::string, EntryState> Snapshot(const fs::path& root) {
    std::map<std::string, EntryState> entries;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0) continue;
        EntryState& entry = entries[fs::relative(it->path(), root).string()];
        entry.mode = st.st_mode;
        entry.owner = st.st_uid;
        if (S_ISLNK(st.st_mode)) entry.target = fs::read_symlink(it->path()).string();
        if (S_ISREG(st.st_mode)) {
            std::ifstream in(it->path(), std::ios::binary);
            entry.content.assign(std::istreambuf_iterator<char>(in), {});
        }
    }
    return entries;
}

struct SettingsAttack {
    const char* name;
    // Arranges dir/file (dir belongs to the operating user, outside is a second directory of
    // theirs for link targets); record is a valid settings file holding another password.
    // False when the case needs root to arrange.
    std::function<bool(const fs::path& dir, const fs::path& file, const fs::path& outside,
                       const std::vector<uint8_t>& record)>
        arrange;
    const char* text;  // what the load's text says after the path
};

inline void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

inline const std::vector<SettingsAttack>& SettingsAttacks() {
    static const std::vector<SettingsAttack> attacks = {
        {"link to a file of the user's",
         [](const fs::path&, const fs::path& file, const fs::path& outside, const auto&) {
             WriteBytes(outside / "precious", {'k', 'e', 'e', 'p'});
             fs::permissions(outside / "precious", fs::perms(0644));
             GiveToOperatingUser(outside / "precious");
             fs::create_symlink(outside / "precious", file);
             return true;
         },
         " refused (a symbolic link); using defaults, nothing saved."},
        {"dangling link",
         [](const fs::path&, const fs::path& file, const fs::path& outside, const auto&) {
             fs::create_symlink(outside / "created-through-the-link", file);
             return true;
         },
         " refused (a symbolic link); using defaults, nothing saved."},
        {"FIFO",
         [](const fs::path&, const fs::path& file, const fs::path&, const auto&) {
             if (::mkfifo(file.c_str(), 0600) != 0) return false;
             GiveToOperatingUser(file);  // one the user can open, so that an open could block
             return true;
         },
         " refused (not a regular file); using defaults, nothing saved."},
        {"directory",
         [](const fs::path&, const fs::path& file, const fs::path&, const auto&) {
             return fs::create_directory(file);
         },
         " refused (not a regular file); using defaults, nothing saved."},
        {"file of another user",
         [](const fs::path&, const fs::path& file, const fs::path&, const auto& record) {
             WriteBytes(file, record);
             fs::permissions(file, fs::perms(0644));
             return GiveToAnotherUser(file);
         },
         " refused (owned by another user); using defaults, nothing saved."},
        {"file of another user that others can write",
         [](const fs::path&, const fs::path& file, const fs::path&, const auto& record) {
             WriteBytes(file, record);
             fs::permissions(file, fs::perms(0666));
             return GiveToAnotherUser(file);
         },
         " refused (owned by another user); using defaults, nothing saved."},
        {"directory of the user's that others can write, not narrowed",
         [](const fs::path& dir, const fs::path& file, const fs::path&, const auto& record) {
             WriteBytes(file, record);
             GiveToOperatingUser(file);
             fs::permissions(dir, fs::perms(0777));
             return true;
         },
         " refused (writable by others); using defaults, nothing saved."},
        {"directory of another user that others can write",
         [](const fs::path& dir, const fs::path& file, const fs::path&, const auto& record) {
             WriteBytes(file, record);
             fs::permissions(dir, fs::perms(0777));
             return GiveToAnotherUser(dir) && GiveToAnotherUser(file);
         },
         " refused (owned by another user); using defaults, nothing saved."},
    };
    return attacks;
}

// Runs every attack against a program's settings file: loadAndSave(dir) loads and saves as the
// program does at start-up and shutdown and returns the load's text, a newline and the
// password it loaded. The text must name the refusal, the password must be the default (empty)
// one, and nothing in dir or outside may have changed.
inline void ExpectAttacksRefused(
    const fs::path& base, const std::string& fileName, const std::vector<uint8_t>& record,
    const std::function<std::string(const std::string&)>& loadAndSave) {
    int index = 0;
    for (const SettingsAttack& attack : SettingsAttacks()) {
        SCOPED_TRACE(attack.name);
        const fs::path root = base / ("attack-" + std::to_string(index++));
        const fs::path dir = root / "lumivo";
        const fs::path outside = root / "elsewhere";
        fs::create_directories(dir);
        fs::create_directories(outside);
        fs::permissions(root, fs::perms(0755));
        fs::permissions(dir, fs::perms(0700));
        for (const fs::path& p : {dir, outside}) GiveToOperatingUser(p);
        if (!attack.arrange(dir, dir / fileName, outside, record)) {
            std::printf("[ SKIPPED  ] %s: needs root to make files of another user\n", attack.name);
            continue;
        }
        const auto before = Snapshot(root);
        const auto answer = RunAsOperatingUser([&] { return loadAndSave(dir.string()); });
        ASSERT_TRUE(answer) << "the load or save failed or hung";
        // The cases named "directory of ..." refuse the directory itself.
        const bool inDirectory = std::string(attack.name).rfind("directory of", 0) == 0;
        const std::string named = inDirectory ? "Settings directory " + dir.string()
                                              : "Settings file " + (dir / fileName).string();
        EXPECT_EQ(*answer, named + attack.text + "\n");
        EXPECT_TRUE(Snapshot(root) == before) << "something was changed or created";
    }
}

}  // namespace lumivo::testing_support
