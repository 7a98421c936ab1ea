#include "platform/program_directory.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/config_dir.h"

namespace lumivo {
namespace {

TEST(ProgramDirectoryTest, IsTheDirectoryOfTheRunningProgramAndHoldsTheSettings) {
    const std::string dir = ProgramDirectory();
    ASSERT_FALSE(dir.empty());
    EXPECT_NE('\\', dir.back());
    EXPECT_TRUE(std::filesystem::is_regular_file(dir + "\\platform_win32_tests.exe")) << dir;
    EXPECT_EQ(dir, DefaultConfigDirectory());
}

}  // namespace
}  // namespace lumivo
