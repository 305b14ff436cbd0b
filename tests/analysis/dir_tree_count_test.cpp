/*
 * Runs Count_Dir_Tree over small real directory trees and checks the files and KB it counts, the
 * directories it records and the files it reports to its host. A test builds a TempTree, passes a
 * WalkHost and a path to count(), and then compares the returned Counts with the lists and notes
 * that the walk left in the host. The parameterized cases cover sizes and rounding; the single
 * tests cover links, order, odd names, stopping and very long paths. The mount tests skip
 * themselves where mounting is refused.
 */
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

#include <gtest/gtest.h>

#include "analysis/dir_tree_count.h"
#include "tests/support/temp_tree.h"
#include "tests/analysis/test_host.h"
#include "tests/support/case_name.h"

using namespace analysis;

namespace {

// Both start at -1, so a result the walk never wrote cannot pass for a count of 0.
struct Counts {
    std::int64_t files = -1;
    std::int64_t kb = -1;
};

// A host beside the walk's lists, which these tests look at afterwards.
struct WalkHost : TestHost {
    DirLists lists;
};

// Without a boundary the walk keeps to the mount that `dir` itself is on. The lists stay in the
// host afterwards, so a test that checks their sizes uses its host for one count.
Counts count(WalkHost& host, const std::string& dir, bool whole_subtree,
             const platform::MountBoundary* boundary = nullptr) {
    Counts c;
    Count_Dir_Tree(host, host.lists, dir, c.files, c.kb, whole_subtree, boundary);
    return c;
}


}  // namespace

// A small tree counted from its root: its own files only, or all of it.
struct TreeCase {
    const char* what;
    std::vector<std::pair<std::string, std::int64_t>> files;  // path, size
    std::vector<std::string> dirs;
    bool whole_subtree;
    std::int64_t files_counted, kb;
};
void PrintTo(const TreeCase& c, std::ostream* os) { *os << c.what; }
class CountDirTreeTrees : public testing::TestWithParam<TreeCase> {};

TEST_P(CountDirTreeTrees, CountsFilesAndKb) {
    const TreeCase& c = GetParam();
    TempTree t;
    for (const auto& [path, size] : c.files) t.file(path, size);
    // Only directories that stay empty need naming.
    for (const std::string& d : c.dirs) t.dir(d);
    WalkHost host;
    const Counts counted = count(host, t.root(), c.whole_subtree);
    EXPECT_EQ(counted.files, c.files_counted);
    EXPECT_EQ(counted.kb, c.kb);
}

// The first case adds 500 + 600 + 2048 = 3148 bytes, which is 3 KB; the 100000 bytes in sub1 would
// show at once if the walk went down.
INSTANTIATE_TEST_SUITE_P(
    Trees, CountDirTreeTrees,
    testing::Values(
        TreeCase{"own files only leave subdirectories out",
                 {{"a", 500}, {"b", 600}, {"c", 2048}, {"sub1/x", 100000}},
                 {"sub2"},
                 false,
                 3,
                 3},
        // 2000 bytes are 1 KB, not two halves rounded down to nothing.
        TreeCase{"whole subtree divides the byte sum once", {{"one/f", 1000}, {"two/f", 1000}}, {}, true, 2, 1},
        TreeCase{"hidden files and directories count like any other",
                 {{".hidden", 10}, {".cache/deep/.x", 20}},
                 {},
                 true,
                 2,
                 0},
        TreeCase{"empty subdirectory only", {}, {"empty"}, true, 0, 0}),
    NameByWhat());

struct KbCase {
    std::vector<std::int64_t> sizes;
    std::int64_t kb;
};
void PrintTo(const KbCase& c, std::ostream* os) { *os << c.sizes.size() << " files, " << c.kb << " KB"; }
class CountDirTreeKb : public testing::TestWithParam<KbCase> {};

TEST_P(CountDirTreeKb, TruncatesTowardZero) {
    TempTree t;
    // Made even when there are no sizes, so that the empty case walks a directory that exists.
    t.dir("d");
    for (std::size_t i = 0; i < GetParam().sizes.size(); ++i) t.file("d/f" + std::to_string(i), GetParam().sizes[i]);
    WalkHost host;
    EXPECT_EQ(count(host, t.path("d/"), true).kb, GetParam().kb);
}

// 1023 bytes give 0 KB and 1024 give 1. The last case is 6442450944 KB, more than even an unsigned
// 32-bit number holds.
INSTANTIATE_TEST_SUITE_P(Sizes, CountDirTreeKb,
                         testing::Values(KbCase{{}, 0}, KbCase{{1000, 23}, 0}, KbCase{{1000, 24}, 1},
                                         KbCase{{5LL << 30}, 5LL << 20},  // a 5 GiB file is 5 GiB, not negative
                                         KbCase{{3LL << 40, 3LL << 40}, 6LL << 30}));  // 6 TiB: past 32-bit KB

TEST(CountDirTree, LinksAreFilesOfTheirOwnSizeAndNeverFollowed) {
    TempTree t;
    t.file("big/data", 1 << 20);
    t.symlink("in/to_dir", t.path("big"));
    t.symlink("in/to_file", t.path("big/data"));
    // Following this link would fail, so a count of 3 shows that links are examined themselves.
    t.symlink("in/dangling", "nowhere");
    WalkHost host;
    const Counts c = count(host, t.path("in/"), true);
    EXPECT_EQ(c.files, 3);
    EXPECT_LT(c.kb, 1);  // three short link texts, not the megabyte behind them
    // Only in/ was taken; following to_dir would have added a second directory.
    EXPECT_EQ(host.lists.processed.size(), 1u);
}

TEST(CountDirTree, WalksBreadthFirstAndRecordsEachDirectoryOnce) {
    TempTree t;
    for (const char* d : {"a/b/c", "a/d", "e/f/g/h", "i"}) t.dir(d);
    for (const char* f : {"a/b/c/3", "a/1", "e/f/g/h/4", "i/1", "0", "e/f/2"}) t.file(f, 1);
    WalkHost host;
    EXPECT_EQ(count(host, t.root(), true).files, 6);
    // The root, a, a/b, a/b/c, a/d, e, e/f, e/f/g, e/f/g/h and i: directories on the way count as
    // well as the ends.
    EXPECT_EQ(host.lists.processed.size(), 10u);
    EXPECT_TRUE(host.lists.pending.empty());
    // A host that shows every pump gets every file, the root's own first.
    ASSERT_EQ(host.files_noted.size(), 6u);
    EXPECT_EQ(host.files_noted[0], t.path("0"));
}

TEST(CountDirTree, NamesAreNeverAlteredNorLowerCased) {
    TempTree t;
    // The "*.*" here is in the middle of a name and must stay, unlike one at the end of the path.
    // The space after \xe9 also ends the escape, which would otherwise take in the hexadecimal
    // digit A.
    const std::string odd = "Caf\xe9 A*.*B\nx";  // not UTF-8, upper case, pattern, newline
    t.file(odd + "/File.TXT", 2048);
    WalkHost host;
    const Counts c = count(host, t.root(), true);
    EXPECT_EQ(c.files, 1);
    EXPECT_EQ(c.kb, 2);
    ASSERT_EQ(host.files_noted.size(), 1u);
    EXPECT_EQ(host.files_noted[0], t.root() + odd + "/File.TXT");
}

TEST(CountDirTree, ATrailingPatternNamesTheDirectory) {
    TempTree t;
    t.file("data/f", 10);
    WalkHost host;
    EXPECT_EQ(count(host, t.path("data/*.*"), true).files, 1);
    // The pattern is gone from the reported path as well, not just ignored in the search.
    EXPECT_EQ(host.files_noted.at(0), t.path("data/f"));
}

TEST(CountDirTree, AMissingDirectoryCountsNothing) {
    TempTree t;
    WalkHost host;
    const Counts c = count(host, t.path("gone/"), true);
    // The results are set to 0 even when there is nothing to open; they do not keep their -1.
    EXPECT_EQ(c.files, 0);
    EXPECT_EQ(c.kb, 0);
}

TEST(CountDirTree, StopSetBeforehandSearchesNothing) {
    TempTree t;
    t.file("f", 5000);
    WalkHost host;
    host.stop = true;
    const Counts c = count(host, t.root(), true);
    EXPECT_EQ(c.files, 0);
    EXPECT_EQ(c.kb, 0);
    // The stop is seen before the root is taken, so not even that is recorded.
    EXPECT_TRUE(host.lists.processed.empty());
}

TEST(CountDirTree, StopAtAPumpDropsTheRestAndKeepsTheCountsSoFar) {
    TempTree t;
    for (int i = 0; i < 10; ++i) t.file("f" + std::to_string(i), 1024);
    t.file("sub/g", 1024);
    WalkHost host;
    // There is one pump for each file, and the file of the pump that sets the stop still counts:
    // three pumps, three files of 1024 bytes, 3 KB.
    host.on_pump = [&](int n) {
        if (n == 3) host.stop = true;
    };
    const Counts c = count(host, t.root(), true);
    EXPECT_EQ(c.files, 3);
    EXPECT_EQ(c.kb, 3);
    EXPECT_EQ(host.pumps, 3);
    EXPECT_EQ(host.lists.processed.size(), 1u);  // sub/ was never taken
}

TEST(CountDirTree, CountsFilesWhosePathIsLongerThanPathMax) {
    TempTree t;
    const std::string name(200, 'n');
    // The system refuses a path longer than PATH_MAX in one call, so the tree is built level by
    // level, each directory made relative to the open one above it.
    int fd = open(t.root().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    std::size_t length = t.root().size();
    // Each level adds 201 bytes, the name and its slash, until the path is at least 500 past
    // PATH_MAX.
    while (length < PATH_MAX + 500) {
        ASSERT_EQ(mkdirat(fd, name.c_str(), 0755), 0);
        const int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        close(fd);
        ASSERT_GE(next, 0);
        fd = next;
        length += name.size() + 1;
    }
    const int file = openat(fd, "deepest", O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(file, 0);
    ASSERT_EQ(ftruncate(file, 4096), 0);
    close(file);
    close(fd);

    WalkHost host;
    const Counts c = count(host, t.root(), true);
    EXPECT_EQ(c.files, 1);
    EXPECT_EQ(c.kb, 4);
    // The path reaches the host whole, not cut at the limit.
    EXPECT_GT(host.files_noted.at(0).size(), static_cast<std::size_t>(PATH_MAX));
}

// Mounting needs privileges that a developer's machine may not grant.
class CountDirTreeMounts : public testing::Test {
protected:
    // A skip in here keeps the test body from running, but TearDown still runs and finds only the
    // mounts that were made.
    void SetUp() override {
        t.file("top/own", 1024);
        t.file("top/inner/mnt/hidden_by_mount", 1024);
        t.file("elsewhere/bound", 4096);
        if (mount("none", t.path("top/inner/mnt").c_str(), "tmpfs", 0, "size=1m") != 0)
            GTEST_SKIP() << "cannot mount here";
        mounted.push_back(t.path("top/inner/mnt"));
        t.file("top/inner/mnt/on_tmpfs", 2048);
        // If the bind mount fails, top/bind stays an empty directory and the expected counts still
        // hold.
        t.dir("top/bind");
        if (mount(t.path("elsewhere").c_str(), t.path("top/bind").c_str(), nullptr, MS_BIND, nullptr) == 0)
            mounted.push_back(t.path("top/bind"));
    }
    void TearDown() override {
        // The last mount goes first. MNT_DETACH takes a mount away even while it is in use. All
        // this happens before t is destroyed, so its tree is not removed through a mount.
        for (auto it = mounted.rbegin(); it != mounted.rend(); ++it) umount2(it->c_str(), MNT_DETACH);
    }
    TempTree t;
    std::vector<std::string> mounted;
};

TEST_F(CountDirTreeMounts, NeverLeavesTheStartingFileSystem) {
    WalkHost host;
    const Counts c = count(host, t.path("top/"), true);
    // A bind mount shares the device; it is still another mount.
    EXPECT_EQ(c.files, 1);
    // Only top/own counts; entering both mounts would give 3 files and 7 KB.
    EXPECT_EQ(c.kb, 1);
}

TEST_F(CountDirTreeMounts, ADirectoryOffTheBoundaryCountsNothing) {
    platform::MountBoundary boundary;
    ASSERT_TRUE(platform::mount_boundary_of(t.path("top/"), boundary));
    WalkHost host;
    // The same directory gives two answers: measured against the mount of top/ it lies outside and
    // counts nothing, measured against its own it has on_tmpfs.
    EXPECT_EQ(count(host, t.path("top/inner/mnt/"), true, &boundary).files, 0);
    EXPECT_EQ(count(host, t.path("top/inner/mnt/"), true).files, 1);  // its own boundary
}
