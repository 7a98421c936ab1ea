// Test support: a fresh private directory per test for one settings file (where an ordinary
// user can reach it too), with helpers to read, write and inspect that file as raw bytes.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/as_ordinary_user.h"

namespace lumivo::testing_support {

class ConfigFileFixture : public testing::Test {
  protected:
    ConfigFileFixture(const std::string& prefix, std::string fileName)
        : dir(ReachableScratchBase() /
              (prefix + std::to_string(::getpid()) + "-" +
               testing::UnitTest::GetInstance()->current_test_info()->name())),
          m_sFileName(std::move(fileName)) {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    ~ConfigFileFixture() override {
        std::error_code ignored;  // a test may have made the file read-only
        std::filesystem::permissions(File(), std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(dir, ignored);
    }
    [[nodiscard]] std::filesystem::path File() const { return dir / m_sFileName; }
    [[nodiscard]] std::vector<uint8_t> ReadAll() const {
        std::ifstream in(File(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    void WriteAll(const std::vector<uint8_t>& bytes) const {
        std::ofstream out(File(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    [[nodiscard]] mode_t FileMode() const {
        struct stat st {};
        EXPECT_EQ(::stat(File().c_str(), &st), 0);
        return st.st_mode & 07777;
    }

    // The name a save of the file gives its temporary file in process pid.
    [[nodiscard]] std::filesystem::path TemporaryOf(long pid) const {
        return File().string() + "." + std::to_string(pid) + ".tmp";
    }
    // The number of a process that has ended (a child that exits at once, waited for).
    [[nodiscard]] static long EndedProcessId() {
        const pid_t child = ::fork();
        if (child == 0) ::_exit(0);
        EXPECT_GT(child, 0);
        int status = 0;
        ::waitpid(child, &status, 0);
        return child;
    }
    // Writes text as the content of path.
    static void Plant(const std::filesystem::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }

    std::filesystem::path dir;

  private:
    std::string m_sFileName;
};

}  // namespace lumivo::testing_support
