// The start directory as the kernel resolves it, for the window (any
// directory the path leads to) and the report (one it can read).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/start_directory.h"
#include "tests/support/case_name.h"
#include "tests/support/permission_checks.h"
#include "tests/support/temp_tree.h"

using platform::StartAccess;

namespace {

struct StartCase {
    const char* what;
    const char* given;  // relative to the tree, which is the working directory
    StartAccess access;
    const char* expected;  // relative to the tree's real path; "" is the tree itself
    // The errno value expected back, or 0 for success. When it is not 0, expected is not looked
    // at.
    int error;
};

class StartDirectoryTest : public testing::TestWithParam<StartCase> {
protected:
    void SetUp() override {
        tree.dir("real/sub");
        tree.dir("locked");
        tree.write("file", "x");
        tree.symlink("lnk", "real/sub");
        tree.symlink("to_locked", "locked");
        ::chmod(tree.path("locked").c_str(), 0111);  // entered, not read
        // The temporary root may itself be reached through a link, so expected paths are built on
        // its resolved form.
        real = std::filesystem::canonical(tree.root()).string();
        cwd = std::filesystem::current_path();
        // The cases give relative paths, which resolve against the working directory.
        std::filesystem::current_path(tree.root());
    }
    // Leaves the tree before it is destroyed, and makes the locked folder readable again.
    void TearDown() override {
        std::filesystem::current_path(cwd);
        ::chmod(tree.path("locked").c_str(), 0755);
    }
    TempTree tree;
    std::string real;
    std::filesystem::path cwd;
};

TEST_P(StartDirectoryTest, ResolvesAsTheKernelDoes) {
    const StartCase& c = GetParam();
    // A marker value: a failed call must leave the caller's string as it was.
    std::string path = "unchanged";
    int error = 0;
    {
        PermissionChecksOn checks;
        // Tries to read the locked folder under the same guard as the call being tested. A user
        // such as root may get past mode 0111, and then EACCES can't be expected, so only that
        // case is skipped. The others still run.
        if (const int fd = ::open(tree.path("locked").c_str(), O_RDONLY | O_DIRECTORY); fd >= 0) {
            ::close(fd);
            if (c.error == EACCES) GTEST_SKIP() << "permissions do not bind this user";
        }
        error = platform::resolve_start_directory(c.given, c.access, path);
    }
    EXPECT_EQ(error, c.error);
    if (c.error == 0) EXPECT_EQ(path, std::string(c.expected).empty() ? real : real + "/" + c.expected);
    else EXPECT_EQ(path, "unchanged");
}

// For "lnk/..", lnk leads to real/sub, whose parent is real; dropping the ".." as text would give
// the tree itself. The last two cases use one folder with mode 0111, which can be entered but not
// listed, so only the access asked for decides between success and EACCES.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartDirectoryTest,
    testing::Values(StartCase{"relative", "real/sub/", StartAccess::Read, "real/sub", 0},
                    StartCase{"dot", ".", StartAccess::Read, "", 0},
                    StartCase{"a link stands for its folder", "lnk", StartAccess::Enter, "real/sub", 0},
                    StartCase{"link dot dot is the target's parent", "lnk/..", StartAccess::Read, "real", 0},
                    StartCase{"missing", "none", StartAccess::Enter, "", ENOENT},
                    StartCase{"a file", "file", StartAccess::Read, "", ENOTDIR},
                    StartCase{"unreadable, entered", "to_locked", StartAccess::Enter, "locked", 0},
                    StartCase{"unreadable, read", "to_locked", StartAccess::Read, "", EACCES}),
    NameByWhat());

// Other results carry no trailing slash, as "real/sub/" gives "real/sub". For the root the slash
// is the whole path and has to stay.
TEST(StartDirectory, TheRootHasItsSlash) {
    std::string path;
    ASSERT_EQ(platform::resolve_start_directory("/", StartAccess::Read, path), 0);
    EXPECT_EQ(path, "/");
}

}  // namespace
