// A test's tree goes with it, however deep and whatever the test left
// unreadable, and what its links point to stays.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/temp_tree.h"

namespace {

bool exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// `depth` directories named "d" below `top`, a file in the deepest.
void make_chain(const std::string& top, int depth) {
    int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < depth; ++i) {
        ASSERT_EQ(mkdirat(fd, "d", 0755), 0) << i;
        const int next = openat(fd, "d", O_RDONLY | O_DIRECTORY);
        close(fd);
        ASSERT_GE(next, 0) << i;
        fd = next;
    }
    const int file = openat(fd, "deepest", O_WRONLY | O_CREAT, 0644);
    EXPECT_GE(file, 0);
    close(file);
    close(fd);
}

TEST(TempTree, GoesWithAChainDeeperThanPathMaxAndUnreadableFolders) {
    TempTree outside;
    outside.file("kept/target", 10);
    std::string root;
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    {
        TempTree tree;
        root = tree.root();
        tree.file("locked/inner/f", 10);
        tree.file("shut/f", 10);
        tree.symlink("link_to_outside", outside.path("kept"));
        tree.symlink("locked/inner/link_up", "../../..");
        tree.dir("chain");
        // 5,000 levels: a path more than twice PATH_MAX, and twenty times the
        // descriptors a walk that held one a level could have.
        make_chain(tree.path("chain"), 5000);
        ASSERT_EQ(chmod(tree.path("locked/inner").c_str(), 0), 0);
        ASSERT_EQ(chmod(tree.path("locked").c_str(), 0), 0);
        ASSERT_EQ(chmod(tree.path("shut").c_str(), 0500), 0);
        ASSERT_EQ(chmod(tree.root().c_str(), 0500), 0);
        rlimit few = saved;
        few.rlim_cur = 250;
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &few), 0);
    }
    setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_FALSE(exists(root));
    EXPECT_TRUE(exists(outside.path("kept/target"))) << "a link was followed";
}

}  // namespace
