// The path of a module's file: the real one, and names of every length through a stand-in for
// GetModuleFileNameA that cuts them as Windows does (tests/win64/long-module-path runs a program
// from a directory longer than 2048 characters).
#include "platform/win32/module_file_path.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/program_directory.h"

namespace lumivo {
namespace {

// Answers as GetModuleFileNameA does for a module named name: a name that does not fit is cut
// to size - 1 characters and a null, and the size is returned. Records every size asked for.
struct CModuleName {
    std::string name;
    std::vector<DWORD> sizes;

    DWORD operator()(HMODULE, char* buffer, DWORD size) {
        sizes.push_back(size);
        if (name.size() < size) {
            std::memcpy(buffer, name.c_str(), name.size() + 1);
            return static_cast<DWORD>(name.size());
        }
        std::memcpy(buffer, name.data(), size - 1);
        buffer[size - 1] = '\0';
        return size;
    }
};

TEST(ModuleFilePathTest, ReadsNamesOfEveryLengthInBuffersThatGrowUntilTheyFit) {
    const struct {
        size_t length;
        std::vector<DWORD> sizes;
    } cases[] = {
        {12, {260}},
        {259, {260}},
        {260, {260, 520}},
        {2048, {260, 520, 1040, 2080}},
        {2100, {260, 520, 1040, 2080, 4160}},
        {20000, {260, 520, 1040, 2080, 4160, 8320, 16640, 32768}},
        {32767, {260, 520, 1040, 2080, 4160, 8320, 16640, 32768}},
    };
    for (const auto& c : cases) {
        CModuleName reader{"C:\\" + std::string(c.length - 9, 'd') + "\\a.exe", {}};
        ASSERT_EQ(reader.name.size(), c.length);
        EXPECT_EQ(ModuleFilePath(nullptr, std::ref(reader)), reader.name) << c.length;
        EXPECT_EQ(reader.sizes, c.sizes) << c.length;
    }
}

TEST(ModuleFilePathTest, IsEmptyWhenTheNameCannotBeReadOrIsLongerThanWindowsCanName) {
    CModuleName tooLong{std::string(kLongestModulePath, 'd'), {}};
    EXPECT_EQ(ModuleFilePath(nullptr, std::ref(tooLong)), "");
    EXPECT_EQ(tooLong.sizes.back(), kLongestModulePath);
    EXPECT_EQ(ModuleFilePath(nullptr, [](HMODULE, char*, DWORD) -> DWORD { return 0; }), "");
}

TEST(ModuleFilePathTest, IsTheRunningProgramsFileInItsDirectory) {
    const std::string path = ModuleFilePath(nullptr);
    EXPECT_EQ(path, ProgramDirectory() + "\\platform_win32_tests.exe");
    EXPECT_EQ(ModuleFilePath(GetModuleHandleA(nullptr)), path);
}

}  // namespace
}  // namespace lumivo
