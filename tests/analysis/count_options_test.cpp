// The run under the report's count options, checked against a count made
// here from lstat; and the byte sums that pass the 64-bit limit; and entries
// that a directory lists but that cannot be examined.
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <map>
#include <unordered_set>

#include <gtest/gtest.h>

#include "analysis/text_util.h"
#include "analysis/usage_analysis.h"
#include "analysis/usage_run.h"
#include "tests/support/failing_examination.h"
#include "tests/support/permission_checks.h"
#include "tests/support/temp_tree.h"
#include "tests/analysis/test_host.h"

using namespace analysis;

namespace {

// One report row as both sides of the comparison hold it: Model fills it from lstat, grid_rows
// from the finished grid.
struct Expected {
    std::int64_t files = 0;
    std::int64_t bytes = 0;
    bool parent = false;
};
using Rows = std::map<std::string, Expected>;

// An independent count: recursion over opendir and lstat, in the order the
// directory lists its entries, the parent row first.
class Model {
public:
    explicit Model(const CountOptions& o) : options_(o) {}

    // `root` must end in "/", since names are appended to it as they are. dev_ has to be set
    // before the first walk. seen_ is not cleared between calls, so a Model serves for one count.
    Rows rows(const std::string& root) {
        struct stat st {};
        lstat(root.c_str(), &st);
        dev_ = st.st_dev;
        Rows out;
        Expected parent{0, 0, true};
        // The parent's files go in before any directory is walked, because under hard_links_once
        // the row that meets an inode first keeps it. A file with names in the root and in "a"
        // therefore counts in the parent row alone.
        for (const auto& [name, s] : list(root))
            if (!S_ISDIR(s.st_mode)) add(parent, s);
        out[" <..Parent..>"] = parent;
        for (const auto& [name, s] : list(root)) {
            if (!S_ISDIR(s.st_mode)) continue;
            Expected row;
            // A directory on another device is not entered but still gets its row, with 0 files
            // and 0 bytes.
            if (s.st_dev == dev_) walk(root + name + "/", row);
            out[name] = row;
        }
        return out;
    }

private:
    // The entries of one directory with their own lstat results, links not followed. Exclusion
    // goes by the bare name and applies to directories too, so an excluded directory takes its
    // whole subtree with it. A directory that cannot be opened gives an empty list, and a name
    // that lstat refuses is left out.
    std::vector<std::pair<std::string, struct stat>> list(const std::string& dir) {
        std::vector<std::pair<std::string, struct stat>> out;
        DIR* d = opendir(dir.c_str());
        if (!d) return out;
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            bool excluded = false;
            for (const auto& p : options_.exclude) excluded = excluded || fnmatch(p.c_str(), name.c_str(), 0) == 0;
            if (excluded) continue;
            struct stat st {};
            if (lstat((dir + name).c_str(), &st) == 0) out.emplace_back(name, st);
        }
        closedir(d);
        return out;
    }
    void walk(const std::string& dir, Expected& row) {
        for (const auto& [name, s] : list(dir)) {
            if (!S_ISDIR(s.st_mode)) add(row, s);
            else if (s.st_dev == dev_) walk(dir + name + "/", row);
        }
    }
    void add(Expected& row, const struct stat& s) {
        // Only a file with several links is remembered; the second time its inode comes up, insert
        // reports false and nothing is added. The inode number is enough as a key because walk
        // stays on one device.
        if (options_.hard_links_once && s.st_nlink > 1 && !seen_.insert(s.st_ino).second) return;
        ++row.files;
        // st_blocks is in units of 512 bytes whatever the file system's block size. The sum stops
        // at the 64-bit limit instead of wrapping.
        row.bytes = saturating_add(row.bytes, options_.disk_usage ? s.st_blocks * 512 : s.st_size);
    }
    CountOptions options_;
    dev_t dev_ = 0;
    std::unordered_set<ino_t> seen_;
};

// Reads the grid back into the model's form: files from the text of column 2, bytes from the row's
// info. Column 1 is checked on the way, since it must show those bytes in whole KB, cut off and
// not rounded: 3000 bytes show as 2 KB.
Rows grid_rows(const ResultGrid& g) {
    Rows out;
    for (int r = ResultGrid::FixedRows; r < g.RowCount(); ++r) {
        Expected e{Digits_Only_Value(g.Cell(2, r)), g.info(r).bytes, g.info(r).kind == RowKind::Parent};
        EXPECT_EQ(g.Cell(1, r), kb_text(e.bytes / 1024)) << g.Cell(0, r);
        out[g.Cell(0, r)] = e;
    }
    return out;
}

// A failed ASSERT leaves only this helper, not the test that called it; it also needs the function
// to return void.
void hard_link(const TempTree& t, const std::string& from, const std::string& to) {
    ASSERT_EQ(link(t.path(from).c_str(), t.path(to).c_str()), 0);
}

// `name` becomes the suffix of the test's name, so it may hold only letters, digits and
// underscores.
struct OptionCase {
    const char* name;
    CountOptions options;
};
void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.name; }

class CountOptionsRun : public testing::TestWithParam<OptionCase> {};

TEST_P(CountOptionsRun, RowsMatchAnIndependentCount) {
    TempTree t;
    t.write("p1", std::string(100, 'p'));
    t.write("p2", std::string(3000, 'q'));
    t.file("sparse_p", 1 << 20);
    t.write("x.tmp", std::string(9999, 'x'));
    t.write("a/h", std::string(5000, 'h'));
    t.write("a/a1", std::string(2048, 'a'));
    hard_link(t, "a/a1", "a/a1_twin");  // both links in one row
    t.file("a/sub/s", 10 << 20);
    t.write("a/sub/s2", std::string(4096, 's'));
    // One skipdir lies inside a row and one is a row itself. Excluding it makes "a" smaller in the
    // first case and removes a whole row in the second.
    t.write("a/skipdir/inner", std::string(7000, 'i'));
    t.dir("b");
    // With hl_parent below, the 5000 bytes of a/h have three names in three rows. Counted plainly,
    // "a" has 6 files; with hard links once it has 4, losing h to the parent row and one of the a1
    // pair to the other.
    hard_link(t, "a/h", "b/h2");
    hard_link(t, "a/h", "hl_parent");  // the parent row meets it first
    t.write("b/b1", "1");
    t.write("b/c.tmp", std::string(1500, 'c'));
    t.write("skipdir/f", std::string(800, 'f'));
    // An empty directory must still appear as a row of zeros.
    t.dir("c");
    // The link counts with its own size, and must not count as one more name of a/h.
    t.symlink("d/to_h", t.path("a/h"));

    TestHost host;
    const CountOptions options = GetParam().options;
    host.root = t.root();
    ResultGrid grid;
    UsageAnalysis analysis(grid, host, options);
    run_usage_report(analysis);

    // The model lists the tree anew, yet the order of the listing cannot change the result: the
    // one inode shared between rows has a name in the root, which is counted first on both sides.
    const Rows expected = Model(options).rows(t.root());
    // The loop below goes over the grid's rows only, so a row the grid lacks shows up here alone.
    EXPECT_EQ(grid_rows(grid).size(), expected.size());
    for (const auto& [name, row] : grid_rows(grid)) {
        ASSERT_TRUE(expected.count(name)) << name;
        EXPECT_EQ(row.files, expected.at(name).files) << name;
        EXPECT_EQ(row.bytes, expected.at(name).bytes) << name;
        EXPECT_EQ(row.parent, expected.at(name).parent) << name;
    }
    EXPECT_TRUE(host.problems.empty());
}

CountOptions all_options() {
    CountOptions o;
    o.disk_usage = true;
    o.hard_links_once = true;
    o.exclude = {"*.tmp", "skip*"};
    return o;
}

INSTANTIATE_TEST_SUITE_P(Options, CountOptionsRun,
                         testing::Values(OptionCase{"apparent_size", {}},
                                         OptionCase{"disk_usage", {true, false, {}, 0}},
                                         OptionCase{"hard_links_once", {false, true, {}, 0}},
                                         OptionCase{"exclude", {false, false, {"*.tmp", "skipdir"}, 0}},
                                         OptionCase{"everything", all_options()}),
                         [](const auto& info) { return std::string(info.param.name); });

// Sparse files of huge apparent size push a byte sum past 2^63; tmpfs takes
// them where ext4 refuses.
TEST(CountOverflow, AByteSumPastTheLimitStaysAtTheLimit) {
    std::string tmpl = "/dev/shm/larch-test-XXXXXX";
    if (!mkdtemp(tmpl.data())) GTEST_SKIP() << "no /dev/shm";
    // mkdtemp replaces the X's inside tmpl, so the root can be put together only after it.
    const std::string root = tmpl + "/";
    // Removes the directory on every way out, including the skip below, which returns from the
    // test.
    struct Cleanup {
        std::string dir;
        ~Cleanup() { std::filesystem::remove_all(dir); }
    } cleanup{tmpl};
    // Makes a file of 2^62 bytes by setting its length, with no data written. False means that the
    // file system refused it.
    auto huge = [&](const std::string& rel) {
        std::filesystem::create_directories(std::filesystem::path(root + rel).parent_path());
        const int fd = open((root + rel).c_str(), O_WRONLY | O_CREAT, 0644);
        const bool ok = fd >= 0 && ftruncate(fd, std::int64_t{1} << 62) == 0;
        if (fd >= 0) close(fd);
        return ok;
    };
    // Two such files make 2^63, one more than INT64_MAX. So the parent row, "a" and "b" pass the
    // limit, while "c" with its single file stays below it.
    for (const char* f : {"p1", "p2", "a/f1", "a/f2", "a/deep/f3", "b/f1", "b/f2", "c/f1"})
        if (!huge(f)) GTEST_SKIP() << "the file system refuses a file of 2^62 bytes";

    for (const int threads : {1, 4}) {
        TestHost host;
        host.root = root;
        CountOptions options = TestHost::one_thread();
        options.threads = threads;
        ResultGrid grid;
        UsageAnalysis analysis(grid, host, options);
        run_usage_report(analysis);
        // Two rows stand ahead of the data, then come the parent row, a, b and c.
        ASSERT_EQ(grid.RowCount(), 6);
        // A sum that wrapped would be negative and show a minus sign. Column 0 is left out because
        // names may hold one.
        for (int r = kTotalsRow; r < grid.RowCount(); ++r)
            for (int c = 1; c < 3; ++c) EXPECT_EQ(grid.Cell(c, r).find('-'), std::string::npos) << grid.Cell(c, r);
        for (int r = kFirstDataRow; r < grid.RowCount(); ++r) {
            const RowInfo& info = grid.info(r);
            if (grid.Cell(0, r) == "c") {
                // One file of 2^62 bytes is a sum like any other.
                EXPECT_EQ(info.bytes, std::int64_t{1} << 62);
                EXPECT_FALSE(info.saturated);
                continue;
            }
            EXPECT_EQ(info.bytes, INT64_MAX) << grid.Cell(0, r);  // 2^63 and more
            EXPECT_TRUE(info.saturated) << grid.Cell(0, r);
            // The KB come from the stopped sum: INT64_MAX / 1024 is 2^53 - 1, the fraction cut
            // off.
            EXPECT_EQ(grid.Cell(1, r), kb_text(INT64_MAX / 1024));
        }
        // The total's bytes stop at the limit, and its KB with them.
        EXPECT_EQ(grid.Cell(1, kTotalsRow), kb_text(INT64_MAX / 1024));
        EXPECT_EQ(grid.totals().bytes, INT64_MAX);
        EXPECT_TRUE(grid.totals().saturated);
        // Only the bytes stop at the limit; the file count stays exact.
        EXPECT_EQ(grid.totals().files, 8);
    }
}

TEST(CountProblems, ListedButUnexaminableEntriesCountByTheListing) {
    TempTree t;
    t.write("locked/f", std::string(1000, 'f'));
    t.file("locked/inner/g", 1000);
    t.file("closed/h", 1000);
    t.file("open/k", 2048);
    chmod(t.path("locked").c_str(), 0444);  // readable, not searchable
    chmod(t.path("closed").c_str(), 0);

    // Root passes permission checks whatever the modes say, so the modes set above are not enough
    // by themselves.
    PermissionChecksOn checks;
    // Opening a directory of mode 0 must fail; if it succeeds, the checks are not in force and the
    // expectations below would not hold.
    const int probe = open(t.path("closed").c_str(), O_RDONLY | O_DIRECTORY);
    if (probe >= 0) {
        close(probe);
        GTEST_SKIP() << "permission checks cannot be turned on here";
    }
    // On one thread and on several alike.
    for (const int threads : {1, 4}) {
        TestHost host;
        host.root = t.root();
        CountOptions options = TestHost::one_thread();
        options.threads = threads;
        ResultGrid grid;
        UsageAnalysis analysis(grid, host, options);
        run_usage_report(analysis);

        std::map<std::string, std::pair<std::string, std::string>> rows;
        std::map<std::string, RowInfo> infos;
        // Row 2 is the parent row; the directories begin at 3. They are looked up by name, so
        // their order does not matter.
        for (int r = 3; r < grid.RowCount(); ++r) {
            rows[grid.Cell(0, r)] = {grid.Cell(1, r), grid.Cell(2, r)};
            infos[grid.Cell(0, r)] = grid.info(r);
        }
        // The names in "locked" can be listed but not examined: f counts as a file of 0 bytes,
        // while inner is known as a directory and adds no file. "closed" cannot even be listed, so
        // h is never seen.
        EXPECT_EQ(rows["locked"], std::make_pair(std::string("0 KB"), std::string("1")));
        EXPECT_EQ(rows["closed"], std::make_pair(std::string("0 KB"), std::string("0")));
        EXPECT_EQ(rows["open"], std::make_pair(std::string("2 KB"), std::string("1")));

        std::map<std::string, int> problems(host.problems.begin(), host.problems.end());
        EXPECT_EQ(problems.size(), 3u);
        EXPECT_EQ(problems[t.path("locked/f")], EACCES);
        // Directories are reported with a trailing "/", files without one.
        EXPECT_EQ(problems[t.path("locked/inner/")], EACCES);
        EXPECT_EQ(problems[t.path("closed/")], EACCES);
        EXPECT_EQ(host.problem_kinds[t.path("locked/f")], ProblemKind::Entry);
        EXPECT_EQ(host.problem_kinds[t.path("locked/inner/")], ProblemKind::Directory);
        EXPECT_EQ(host.problem_kinds[t.path("closed/")], ProblemKind::Directory);

        // Each row keeps its own.
        EXPECT_EQ(infos["locked"].problem_count(), 2);
        EXPECT_EQ(infos["closed"].problem_count(), 1);
        EXPECT_EQ(infos["closed"].first_problem_path(), t.path("closed/"));
        EXPECT_EQ(infos["closed"].first_problem_error(), EACCES);
        EXPECT_EQ(infos["open"].problem_count(), 0);
        // The parent row answers only for the root's own files; trouble inside a directory belongs
        // to that directory's row.
        EXPECT_EQ(grid.info(kFirstDataRow).problem_count(), 0);
        EXPECT_EQ(grid.totals().problem_count(), 3) << "the totals row has them all";
    }
}

// Files the disk will not tell about (EIO on every examination): each is
// named as an entry that could not be examined, not as a directory, and
// counts by the listing, as a file of 0 bytes.
TEST(CountProblems, AnEntryThatFailsItsExaminationIsNamedAsAnEntry) {
    TempTree t;
    t.file("own", 3000);
    t.file("a/f", 5000);
    t.file("a/sub/g", 7000);
    for (const int threads : {1, 4}) {
        // A seccomp filter cannot be taken off again, so it is put on in a child and this process
        // keeps working normally for the next pass.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child's status is its only answer to the parent: 77 for no filter, 0 for all as
            // expected, 1 for any mismatch.
            if (!fail_file_examination(EIO)) _exit(77);
            TestHost host;
            host.root = t.root();
            CountOptions options = TestHost::one_thread();
            options.threads = threads;
            ResultGrid grid;
            UsageAnalysis analysis(grid, host, options);
            run_usage_report(analysis);
            int wrong = 0;
            // A gtest failure recorded in the child would never reach the parent's results, so
            // mismatches are printed and counted here.
            auto expect = [&](bool ok, const std::string& what) {
                if (!ok) std::fprintf(stderr, "%d threads: %s\n", threads, what.c_str()), ++wrong;
            };
            const std::map<std::string, ProblemKind> kinds = {{t.path("own"), ProblemKind::Entry},
                                                              {t.path("a/f"), ProblemKind::Entry},
                                                              {t.path("a/sub/g"), ProblemKind::Entry}};
            // Comparing the whole map also shows that a/sub was not reported: directories must
            // still be examined normally.
            expect(host.problem_kinds == kinds, "the three files, as entries");
            for (const auto& [path, error] : host.problems) expect(error == EIO, path + " not EIO");
            expect(grid.RowCount() == 4, "two rows");
            for (int r = kFirstDataRow; r < grid.RowCount(); ++r) {
                const bool parent = grid.info(r).kind == RowKind::Parent;
                expect(grid.Cell(1, r) == "0 KB", grid.Cell(0, r) + " has " + grid.Cell(1, r));
                // "own" is the parent's one file; f and sub/g both belong to row "a".
                expect(grid.Cell(2, r) == (parent ? "1" : "2"), grid.Cell(0, r) + " has " + grid.Cell(2, r));
                expect(grid.info(r).problem_count() == (parent ? 1 : 2), grid.Cell(0, r) + " problems");
            }
            expect(grid.totals().problem_count() == 3, "the totals have all three");
            // _exit runs no destructors, so the child's copy of t does not clean up the tree that
            // the parent still uses.
            _exit(wrong == 0 ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // A child ended by a signal has no exit status to read, so this comes before WEXITSTATUS.
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no seccomp filter here";
        EXPECT_EQ(WEXITSTATUS(status), 0) << threads << " threads";
    }
}

}  // namespace
