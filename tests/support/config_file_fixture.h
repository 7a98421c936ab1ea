// Test support: a fresh private directory per test for one settings file, with helpers to read,
// write and inspect that file as raw bytes.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>  // getpid

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace lumivo::testing_support {

class ConfigFileFixture : public testing::Test {
  protected:
    ConfigFileFixture(const std::string& prefix, std::string fileName)
        : dir(std::filesystem::temp_directory_path() /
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
    // The file's permission bits as a number (0600: read and write for the owner only).
    [[nodiscard]] unsigned FileMode() const { return ModeOf(File()); }
    [[nodiscard]] static unsigned ModeOf(const std::filesystem::path& path) {
        std::error_code error;
        const auto perms = std::filesystem::status(path, error).permissions();
        EXPECT_FALSE(error) << path;
        return static_cast<unsigned>(perms & std::filesystem::perms::mask);
    }
    // Whether this process may write files whose permissions say read-only (root on POSIX, and
    // under Wine run by root), found by trying on a file of the test's directory.
    [[nodiscard]] bool WritesReadOnlyFiles() const {
        const std::filesystem::path probe = dir / "read-only-probe";
        std::ofstream(probe).put('x');
        std::filesystem::permissions(probe, std::filesystem::perms::owner_read);
        const bool writable = std::ofstream(probe, std::ios::app).good();
        std::error_code ignored;
        std::filesystem::permissions(probe, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove(probe, ignored);
        return writable;
    }

    std::filesystem::path dir;

  private:
    std::string m_sFileName;
};

}  // namespace lumivo::testing_support
