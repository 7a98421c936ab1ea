// New files with an owner-only access list: made once, never over an existing file, and the
// list read back through the security calls.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/owner_only_file.h"
#include "tests/support/unique_temp_dir.h"
#include "tests/support/win32_owner_only_acl.h"

namespace lumivo {
namespace {

namespace fs = std::filesystem;

TEST(OwnerOnlyFileTest, NewFileLetsOnlyItsUserInAndIsMadeOnlyOnce) {
    const fs::path dir = testing_support::MakeUniqueTempDir("lumivo-acl-");
    ASSERT_FALSE(dir.empty());
    const std::string path = (dir / "settings.cfg").string();
    const int fd = CreateOwnerOnlyFile(path);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(_write(fd, "abc", 3), 3);
    EXPECT_EQ(_close(fd), 0);
    EXPECT_EQ(fs::file_size(path), 3u);
    EXPECT_EQ(testing_support::OwnerOnlyAclProblem(path), "");

    errno = 0;
    EXPECT_EQ(CreateOwnerOnlyFile(path), -1) << "an existing file is never replaced";
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(fs::file_size(path), 3u);
    errno = 0;
    EXPECT_EQ(CreateOwnerOnlyFile((dir / "missing" / "x.cfg").string()), -1);
    EXPECT_EQ(errno, ENOENT);
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

// The check above can fail: a file made the C library's way lets others in.
TEST(OwnerOnlyFileTest, AnOrdinaryNewFileIsNotOwnerOnly) {
    const fs::path dir = testing_support::MakeUniqueTempDir("lumivo-acl-");
    ASSERT_FALSE(dir.empty());
    const std::string path = (dir / "plain.cfg").string();
    const int fd = _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_BINARY, _S_IREAD | _S_IWRITE);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(_close(fd), 0);
    EXPECT_NE(testing_support::OwnerOnlyAclProblem(path), "");
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

}  // namespace
}  // namespace lumivo
