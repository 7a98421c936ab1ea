// The title of the programs' message boxes, from the path of their file.
#include "common/program_title.h"

#include <gtest/gtest.h>

#include <utility>

namespace lumivo::test {
namespace {

TEST(ProgramTitle, FileNameWithoutExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"/usr/local/bin/LumivoMobile", "LumivoMobile"},
        {"\\Windows\\LumivoMobile.exe", "LumivoMobile"},
        {"LumivoMobile", "LumivoMobile"},
        {"/opt/lumivo.d/LumivoMobile", "LumivoMobile"},
        {"/x/archive.tar.gz", "archive.tar"},
        {"/x/.hidden", ".hidden"},
    };
    for (const auto& [path, title] : cases) EXPECT_EQ(ProgramTitleFromPath(path), title) << path;
}

}  // namespace
}  // namespace lumivo::test
