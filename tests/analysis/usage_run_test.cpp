#include <fcntl.h>
#include <sys/stat.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "analysis/text_util.h"
#include "analysis/grid_texts.h"
#include "analysis/kept_tree.h"
#include "analysis/result_sort.h"
#include "analysis/usage_analysis.h"
#include "analysis/usage_run.h"
#include "platform/dir_search.h"
#include "tests/support/temp_tree.h"
#include "tests/analysis/test_host.h"

using namespace analysis;

namespace {

using Row = std::array<std::string, 3>;

std::vector<Row> rows_of(const ResultGrid& g) {
    std::vector<Row> rows;
    for (int r = 0; r < g.RowCount(); ++r) rows.push_back({g.Cell(0, r), g.Cell(1, r), g.Cell(2, r)});
    return rows;
}

class UsageRun : public testing::Test {
protected:
    void run() {
        host.root = t.root();
        run_usage_report(analysis);
    }
    TempTree t;
    TestHost host;
    ResultGrid grid;
    UsageAnalysis analysis{grid, host, TestHost::one_thread()};
};

const Row kAborted{"*** Aborted !!", "*** Aborted !!", "*** Aborted !!"};

}  // namespace

TEST_F(UsageRun, ADirectoryWithoutSubdirectoriesGivesTheParentRowOnly) {
    t.file("a", 2048);
    run();
    EXPECT_EQ(rows_of(grid), (std::vector<Row>{{"Sub-Dir", "Space Used (KB)", "Num of Files"},
                                               {"Total of all Dirs", "2 KB", "1"},
                                               {" <..Parent..>", "2 KB", "1"}}));
}

TEST_F(UsageRun, SubdirectoriesGetRowsAndTheTotalsAddTheRowsUp) {
    for (const char* f : {"x", "y", "z"}) t.file(f, 100);
    t.file("big/f", 10 * 1024);
    t.file("Small/g/h", 5 * 1024);
    t.symlink("link_to_big", t.path("big"));
    run();
    EXPECT_EQ(rows_of(grid), (std::vector<Row>{{"Sub-Dir", "Space Used (KB)", "Num of Files"},
                                               {"Total of all Dirs", "15 KB", "6"},
                                               {" <..Parent..>", "0 KB", "4"},
                                               {"Small", "5 KB", "1"},
                                               {"big", "10 KB", "1"}}));
    EXPECT_EQ(host.busy_log, (std::vector<std::string>{"enter", "show", "leave"}));
}

TEST_F(UsageRun, ARootWithoutTrailingSlashGetsOne) {
    t.file("d/f", 1024);
    host.root = t.root().substr(0, t.root().size() - 1);
    run_usage_report(analysis);
    EXPECT_EQ(grid.RowCount(), 4);
    EXPECT_EQ(grid.Cell(0, 3), "d");
}

TEST_F(UsageRun, ARootThatCannotBeSearchedGivesZeros) {
    host.root = t.path("missing/");
    run_usage_report(analysis);
    EXPECT_EQ(rows_of(grid), (std::vector<Row>{{"Sub-Dir", "Space Used (KB)", "Num of Files"},
                                               {"Total of all Dirs", "0 KB", "0"},
                                               {" <..Parent..>", "0 KB", "0"}}));
}

TEST_F(UsageRun, ASecondRunEmptiesTheOldRowsAndShrinksTheGrid) {
    for (int i = 0; i < 20; ++i) t.dir("d" + std::to_string(i));
    run();
    EXPECT_EQ(grid.RowCount(), 23);
    TempTree small;
    small.dir("only");
    host.root = small.root();
    run_usage_report(analysis);
    EXPECT_EQ(grid.RowCount(), 4);
    grid.SetRowCount(23);
    for (int r = 4; r < 23; ++r) EXPECT_EQ(grid.Cell(0, r), "") << r;
}

TEST_F(UsageRun, ASortAskedForDuringTheRunWaitsForItsEnd) {
    t.file("a/f", 1024);
    t.file("b/f", 3 * 1024);
    t.file("c/f", 2 * 1024);
    std::vector<Row> seen_during;
    host.on_pump = [&](int) {
        // The user picks size, descending, while the run counts.
        host.choice = SortChoice{false, true, false, false};
        Sort_Grid_Column(analysis, 1, false, true);
        Sort_Current_Choice(analysis);
        EXPECT_TRUE(analysis.run_in_progress());
    };
    run();
    EXPECT_EQ(grid.Cell(0, 2), "b");
    EXPECT_EQ(grid.Cell(1, 2), "3 KB");
    EXPECT_EQ(grid.Cell(0, 3), "c");
    EXPECT_EQ(grid.Cell(1, 3), "2 KB");
    EXPECT_EQ(grid.Cell(0, 4), "a");
    EXPECT_EQ(grid.Cell(0, 5), " <..Parent..>");
    EXPECT_FALSE(analysis.run_in_progress());
}

// Stop pressed at a chosen pump: the rows so far stay, in the order found,
// followed by the two aborted rows, and the totals cover what was written.
struct StopCase {
    const char* name;
    int pump;
    std::vector<Row> expected_data;  // rows from 2 on, in search order
};
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }
class UsageRunStop : public UsageRun, public testing::WithParamInterface<StopCase> {};

TEST_P(UsageRunStop, KeepsTheRowsFoundSoFar) {
    // One subdirectory with two files, so the search order cannot matter.
    t.file("p1", 1024);
    t.file("p2", 1024);
    t.file("sub/s1", 2048);
    t.file("sub/s2", 2048);
    host.choice = SortChoice{false, true, false, true};  // would move rows if it ran
    host.on_pump = [&](int n) {
        if (n == GetParam().pump) host.stop = true;
    };
    run();
    const std::vector<Row> all = rows_of(grid);
    const std::vector<Row> data(all.begin() + 2, all.end());
    std::vector<Row> expected = GetParam().expected_data;
    expected.push_back(kAborted);
    expected.push_back(kAborted);
    EXPECT_EQ(data, expected);

    std::int64_t kb = 0, files = 0;
    for (const Row& r : GetParam().expected_data) {
        kb += Digits_Only_Value(r[1]);
        files += Digits_Only_Value(r[2]);
    }
    EXPECT_EQ(grid.Cell(1, kTotalsRow), std::to_string(kb) + " KB");
    EXPECT_EQ(grid.Cell(2, kTotalsRow), std::to_string(files));
    EXPECT_TRUE(host.stop);
}

INSTANTIATE_TEST_SUITE_P(
    Pumps, UsageRunStop,
    testing::Values(
        // Parent row: the first entry of the root's search is still handled, and
        // the subdirectory it may be gets a row of zeros. With three entries and
        // the stop flag set, that happens only when "sub" comes first, so the
        // first-pump case stops inside the subdirectory instead.
        StopCase{"while_counting_a_subdirectory", 3, {{" <..Parent..>", "2 KB", "2"}, {"sub", "2 KB", "1"}}},
        StopCase{"at_the_last_subdirectory_rows_pump", 5, {{" <..Parent..>", "2 KB", "2"}, {"sub", "4 KB", "2"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A row's facts are the result and its cells their view, through a stop too;
// a run under way shows neither the last run's totals nor its problems.
TEST_F(UsageRun, EachRowsCellsShowItsFacts) {
    t.file("f", 3000);
    t.file("big/f", 10 * 1024);
    t.file("big/g/h", 100);
    t.dir("empty");
    t.dir("*** Aborted !!");  // a subdirectory, whatever it is called
    RowInfo last_totals = totals_row(7, 7);
    last_totals.set_problems({2, "", 0});
    grid.set_row_info(kTotalsRow, last_totals);
    for (const bool stop : {false, true}) {
        host.pumps = 0;
        host.on_pump = [&](int n) {
            EXPECT_FALSE(grid.info(kTotalsRow).totals_known());
            EXPECT_EQ(grid.info(kTotalsRow).problem_count(), 0);
            if (stop && n == 1) host.stop = true;
        };
        run();
        host.on_pump = nullptr;
        const int rows = grid.RowCount();
        ASSERT_GE(rows, stop ? 5 : 6) << stop;
        if (!stop) {
            ASSERT_EQ(rows, 6);
        }
        std::int64_t kb = 0, files = 0;
        for (int r = ResultGrid::FixedRows; r < rows; ++r) {
            const RowInfo& info = grid.info(r);
            SCOPED_TRACE(grid.Cell(0, r) + (stop ? ", stopped" : ""));
            if (stop && r >= rows - 2) {
                EXPECT_TRUE(grid.aborted(r));
                continue;
            }
            EXPECT_FALSE(grid.aborted(r));
            EXPECT_EQ(info.kind, r == kFirstDataRow ? RowKind::Parent : RowKind::Subdirectory);
            EXPECT_EQ(info.kb, info.bytes / 1024);
            EXPECT_EQ(grid.Cell(1, r), kb_text(info.kb));
            EXPECT_EQ(grid.Cell(2, r), count_text(info.files));
            kb += info.kb;
            files += info.files;
        }
        EXPECT_EQ(grid.info(kTotalsRow).kind, RowKind::Totals);
        EXPECT_EQ(grid.info(kTotalsRow).kb, kb);
        EXPECT_EQ(grid.info(kTotalsRow).files, files);
        EXPECT_EQ(grid.Cell(1, kTotalsRow), kb_text(kb));
        EXPECT_EQ(grid.Cell(2, kTotalsRow), count_text(files));
    }
}

TEST_F(UsageRun, StopDuringTheParentRowStillHandlesTheFirstEntry) {
    t.dir("only_dir");
    t.file("only_dir/inner", 1024);
    t.file("f", 1024);
    host.on_pump = [&](int n) {
        if (n == 1) host.stop = true;
    };
    run();
    // Whatever the search order, the parent row holds the one file, and a
    // subdirectory row, if its entry came first, holds zeros.
    EXPECT_EQ(grid.Cell(0, 2), " <..Parent..>");
    EXPECT_EQ(grid.Cell(2, 2), "1");
    const int last = grid.RowCount() - 1;
    EXPECT_EQ(grid.Cell(0, last), kAbortedText);
    EXPECT_EQ(grid.Cell(0, last - 1), kAbortedText);
    if (grid.RowCount() == 6) EXPECT_EQ(rows_of(grid)[3], (Row{"only_dir", "0 KB", "0"}));
    else EXPECT_EQ(grid.RowCount(), 5);
}

TEST_F(UsageRun, StopDuringTheFinalSortLeavesThePassesDoneAndAddsNoAbortedRows) {
    // Sizes in an order that neither the creation order nor its reverse
    // sorts, and enough rows for the sort to pass 1000 comparisons and pump.
    const int n = 400;
    for (int i = 0; i < n; ++i) t.file("d" + std::to_string(1000 + i) + "/f", ((i * 37) % n + 1) * 1024);
    host.choice = SortChoice{false, true, false, true};
    bool stopped_in_sort = false;
    host.on_pump = [&](int) {
        if (!analysis.sort_in_progress()) return;
        host.stop = true;
        stopped_in_sort = true;
    };
    run();
    ASSERT_TRUE(stopped_in_sort);
    EXPECT_EQ(grid.RowCount(), 2 + 1 + n);
    EXPECT_NE(grid.Cell(0, grid.RowCount() - 1), kAbortedText);
    EXPECT_EQ(grid.Cell(1, kTotalsRow), std::to_string(n * (n + 1) / 2) + " KB");

    bool sorted = true;
    for (int r = 3; r + 1 < grid.RowCount(); ++r)
        sorted = sorted && Digits_Only_Value(grid.Cell(1, r)) <= Digits_Only_Value(grid.Cell(1, r + 1));
    EXPECT_FALSE(sorted) << "the sort went on after the stop";

    const auto before = rows_of(grid);
    Sort_Grid_Column(analysis, 0, false, false);
    Sort_Current_Choice(analysis);
    EXPECT_EQ(rows_of(grid), before) << "a sort after a stop changes nothing";
}

// The row of a mount point says it is another file system; a mount deeper
// in a row leaves its row an ordinary one. Alone and with workers.
class UsageRunMount : public UsageRun, public testing::WithParamInterface<int> {};

TEST_P(UsageRunMount, AMountPointBelowTheRootGetsARowOfZerosThatSaysSo) {
    t.file("mnt/under", 1024);
    t.file("plain/f", 1024);
    t.dir("plain/deeper");
    struct Mounts {
        std::vector<std::string> at;
        ~Mounts() {
            for (const std::string& m : at) umount2(m.c_str(), MNT_DETACH);
        }
    } mounts;
    for (const char* m : {"mnt", "plain/deeper"}) {
        if (mount("none", t.path(m).c_str(), "tmpfs", 0, "size=1m") != 0) GTEST_SKIP() << "cannot mount here";
        mounts.at.push_back(t.path(m));
    }
    t.file("mnt/on_tmpfs", 4096);
    t.file("plain/deeper/on_tmpfs", 4096);
    analysis.options().threads = GetParam();
    run();
    EXPECT_EQ(rows_of(grid)[3], (Row{"mnt", "0 KB", "0"}));
    EXPECT_EQ(rows_of(grid)[4], (Row{"plain", "1 KB", "1"}));
    EXPECT_TRUE(grid.info(3).other_file_system);
    EXPECT_EQ(grid.info(3).kind, RowKind::Subdirectory);
    EXPECT_FALSE(grid.info(4).other_file_system) << "a mount deeper down is not the row's";
    EXPECT_FALSE(grid.info(2).other_file_system) << "the parent row";
    EXPECT_FALSE(grid.totals().other_file_system);

    // Counted itself, the mount point is a root like any other.
    host.root = t.path("mnt");
    run_usage_report(analysis);
    EXPECT_EQ(rows_of(grid)[1], (Row{"Total of all Dirs", "4 KB", "1"}));
    EXPECT_FALSE(grid.info(2).other_file_system);
}

INSTANTIATE_TEST_SUITE_P(Threads, UsageRunMount, testing::Values(1, 4));

// A file system mounted on a directory after its parent was listed and
// before it is opened: what is opened is checked against the listing, and
// the mount is not entered. The mount is made at the first pump after the
// directory's entry has been read, so the listing cannot have seen it.
TEST_F(UsageRun, AMountMadeDuringTheRunIsNotEntered) {
    for (int i = 0; i < 50; ++i) t.file("r/x/f" + std::to_string(i), 1024);
    t.dir("r/x/m");
    platform::DirSearch search;
    ASSERT_TRUE(search.start(t.path("r/x")));
    int files_before = 0;
    while (search.next() && search.name() != "m") ++files_before;
    if (files_before == 50) GTEST_SKIP() << "no file follows the directory in this listing";
    const std::string at = t.path("r/x/m");
    bool mounted = false;
    host.on_pump = [&](int n) {
        if (n != files_before + 1) return;
        if (mount("none", at.c_str(), "tmpfs", 0, "size=1m") != 0) return;
        mounted = true;
        for (int i = 0; i < 5; ++i) close(open((at + "/g" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT, 0644));
    };
    analysis.options().keep_tree = true;
    run();
    if (mounted) umount2(at.c_str(), MNT_DETACH);
    if (!mounted) GTEST_SKIP() << "cannot mount here (needs root)";
    EXPECT_EQ(rows_of(grid)[3], (Row{"r", "50 KB", "50"}));
    EXPECT_TRUE(host.problems.empty());
    // Entered by its listing alone (no mount had that name as the run
    // began), it is still told apart as another file system.
    const KeptTree& kept = *analysis.kept_tree();
    const std::uint32_t m = kept.child(kept.find("r/x"), "m");
    ASSERT_NE(m, kKeptNone);
    EXPECT_TRUE(kept.dir(m).flags & kDirOtherMount);
}

// A directory swapped, after its parent was listed and before it is opened,
// for a link or a file is gone as a deleted one is: nothing of it is counted
// and no problem is told.
class UsageRunSwap : public UsageRun, public testing::WithParamInterface<bool> {};

TEST_P(UsageRunSwap, ADirectorySwappedAwayIsAVanishedOne) {
    const bool for_link = GetParam();
    for (int i = 0; i < 50; ++i) t.file("r/x/f" + std::to_string(i), 1024);
    t.file("r/x/v/g", 4096);
    TempTree away;  // outside the root, so that its files make no pumps
    away.file("elsewhere/h", 8192);
    platform::DirSearch search;
    ASSERT_TRUE(search.start(t.path("r/x")));
    int files_before = 0;
    while (search.next() && search.name() != "v") ++files_before;
    if (files_before == 50) GTEST_SKIP() << "no file follows the directory in this listing";
    host.on_pump = [&](int n) {
        if (n != files_before + 1) return;
        ASSERT_EQ(rename(t.path("r/x/v").c_str(), away.path("moved").c_str()), 0);
        if (for_link) ASSERT_EQ(::symlink(away.path("elsewhere").c_str(), t.path("r/x/v").c_str()), 0);
        else t.file("r/x/v", 0);
    };
    run();
    EXPECT_EQ(rows_of(grid)[3], (Row{"r", "50 KB", "50"}));
    EXPECT_TRUE(host.problems.empty()) << host.problems.front().first << ": " << host.problems.front().second;
}

INSTANTIATE_TEST_SUITE_P(SwappedFor, UsageRunSwap, testing::Bool(),
                         [](const auto& info) { return info.param ? "a_link" : "a_file"; });

// Each row keeps the identity of the folder its count met, and the parent row
// the root's, on one thread and on several: acting on a row acts on these.
class UsageRunIdentity : public UsageRun, public testing::WithParamInterface<int> {};

TEST_P(UsageRunIdentity, RowsKeepTheCountedFoldersIdentity) {
    for (const char* f : {"a/x", "b/y/z", "c/w"}) t.file(f, 1024);
    CountOptions options = TestHost::one_thread();
    options.threads = GetParam();
    UsageAnalysis threaded{grid, host, options};
    host.root = t.root();
    run_usage_report(threaded);
    const auto identity = [](const std::string& path) {
        struct stat st {};
        EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
        return std::pair<std::uint64_t, std::uint64_t>(st.st_dev, st.st_ino);
    };
    int rows = 0;
    for (int r = ResultGrid::FixedRows; r < grid.RowCount(); ++r) {
        const RowInfo& info = grid.info(r);
        const std::string path = info.kind == RowKind::Parent ? t.root() : t.path(grid.Cell(0, r));
        EXPECT_EQ(std::pair(info.dev(), info.ino), identity(path)) << grid.Cell(0, r);
        ++rows;
    }
    EXPECT_EQ(rows, 4);
}

// Every folder kept has the identity lstat gives it, whether the count
// examined it or entered it by its listing alone, down a chain and across
// rows, on one thread and on several.
TEST_P(UsageRunIdentity, KeptFoldersHaveTheirOwnIdentity) {
    const std::vector<std::string> dirs = {"a", "a/x", "a/x/y", "a/x/z", "b", "b/c", "b/c/d", "b/c/d/e"};
    for (const char* f : {"a/x/y/f", "a/x/z/g", "b/c/d/e/h", "b/c/i"}) t.file(f, 1024);
    CountOptions options = TestHost::one_thread();
    options.threads = GetParam();
    options.keep_tree = true;
    UsageAnalysis threaded{grid, host, options};
    host.root = t.root();
    run_usage_report(threaded);
    ASSERT_TRUE(threaded.kept_tree());
    const KeptTree& kept = *threaded.kept_tree();
    for (const std::string& d : dirs) {
        const std::uint32_t i = kept.find(d);
        ASSERT_NE(i, kKeptNone) << d;
        struct stat st {};
        ASSERT_EQ(::lstat(t.path(d).c_str(), &st), 0) << d;
        EXPECT_EQ(kept.dir(i).inode, st.st_ino) << d;
        EXPECT_EQ(kept.device(i), st.st_dev) << d;
    }
}

INSTANTIATE_TEST_SUITE_P(Threads, UsageRunIdentity, testing::Values(1, 4));

// With workers, the order by name is worked out while the rows are counted;
// the rows end in the one-thread run's order whatever their names: alike in
// their first eight bytes, one the start of another, bytes past 0x7f, a
// folder named as the parent row, and a choice changed during the run.
struct ByNameCase {
    const char* what;
    SortChoice at_start, at_end;
    bool rename = false;  // a handler renames the second row once it is written
};
void PrintTo(const ByNameCase& c, std::ostream* os) { *os << c.what; }
class UsageRunByName : public UsageRun, public testing::WithParamInterface<std::tuple<int, ByNameCase>> {};

TEST_P(UsageRunByName, RowsEndInTheOneThreadOrder) {
    const auto& [threads, c] = GetParam();
    for (int i = 0; i < 300; ++i) t.file("same-prefix-" + std::to_string(i % 97) + "-" + std::to_string(i) + "/f", i);
    for (const char* name : {"abcdefgh", "abcdefgh1", "abcdefg", "a", "ab", "a\x01", "\xff\xfe", "\xc3\xa9t\xc3\xa9",
                             " <..Parent..>", "Z", "~"})
        t.file(std::string(name) + "/f", 7);
    t.file("top-file", 3);
    auto rows_at = [&](int n) {
        CountOptions options = TestHost::one_thread();
        options.threads = n;
        UsageAnalysis counted{grid, host, options};
        host.root = t.root();
        host.choice = c.at_start;
        bool renamed = false;
        host.on_pump = [&](int) {
            host.choice = c.at_end;
            if (c.rename && !renamed && !grid.Cell(0, kFirstDataRow + 1).empty()) {
                grid.SetCell(0, kFirstDataRow + 1, "~~renamed");
                renamed = true;
            }
        };
        run_usage_report(counted);
        EXPECT_EQ(renamed, c.rename);
        return rows_of(grid);
    };
    const auto one = rows_at(1);
    ASSERT_EQ(one.size(), 2u + 1u + 300u + 11u);
    EXPECT_EQ(rows_at(threads), one);
}

INSTANTIATE_TEST_SUITE_P(
    Threads, UsageRunByName,
    testing::Combine(
        testing::Values(2, 8),
        testing::Values(
            ByNameCase{"ascending", {true, false, false, true}, {true, false, false, true}},
            ByNameCase{"descending", {true, false, false, false}, {true, false, false, false}},
            ByNameCase{"by_size_after_the_start", {true, false, false, true}, {false, true, false, false}},
            ByNameCase{"by_name_after_the_start", {false, true, false, true}, {true, false, false, false}},
            ByNameCase{"a_row_renamed_while_counted", {true, false, false, true}, {true, false, false, true}, true})),
    [](const auto& info) {
        return std::to_string(std::get<0>(info.param)) + "_threads_" + std::get<1>(info.param).what;
    });

// The grid keeps the size its rows were counted with; the options the next
// run will take do not change it.
TEST_F(UsageRun, TheGridKeepsTheSizeItsRowsWereCountedWith) {
    t.file("a/f", 1024);
    EXPECT_FALSE(grid.counted_size().has_value()) << "no run yet";
    analysis.options().disk_usage = true;
    analysis.options().hard_links_once = true;
    run();
    ASSERT_TRUE(grid.counted_size().has_value());
    EXPECT_TRUE(grid.counted_size()->disk_usage);
    EXPECT_TRUE(grid.counted_size()->hard_links_once);
    analysis.options().disk_usage = false;
    EXPECT_TRUE(grid.counted_size()->disk_usage) << "until the next run";
    run();
    EXPECT_FALSE(grid.counted_size()->disk_usage);
}

// Without a kept tree the largest files' workers name the directories
// themselves: the same files, paths and order as the kept tree gives, at
// every thread count, with ties across folders and links, in a tree whose
// directories then find each other as a kept tree's do.
class UsageRunLargest : public UsageRun, public testing::WithParamInterface<int> {};

TEST_P(UsageRunLargest, NamedWithoutAKeptTreeAsWithOne) {
    for (int i = 0; i < 60; ++i) {
        const std::string d = "d" + std::to_string(i % 7) + "/e" + std::to_string(i % 3) + "/";
        t.file(d + "same" + std::to_string(i % 5), 4096);  // equal sizes, more than the limit takes
        t.file(d + "f" + std::to_string(i), 1000 + 37 * (i % 11));
    }
    t.file("deep/a/b/c/d/e/f/g/h/big", 1 << 20);
    ASSERT_EQ(::link(t.path("deep/a/b/c/d/e/f/g/h/big").c_str(), t.path("d1/big-link").c_str()), 0);
    t.file("top", 8192);
    auto largest = [&](bool keep_tree, int threads) {
        CountOptions options = TestHost::one_thread();
        options.threads = threads;
        options.keep_tree = keep_tree;
        options.largest_files = 25;
        UsageAnalysis counted{grid, host, options};
        host.root = t.root();
        run_usage_report(counted);
        const LargestFilesList& list = *counted.largest_files();
        std::vector<std::pair<std::int64_t, std::string>> files;
        for (const LargeFile& f : list.files) {
            const std::string dir = kept_path(*list.tree, f.dir);
            EXPECT_EQ(list.tree->find(dir.substr(t.root().size())), f.dir) << dir;
            files.emplace_back(f.facts.size, dir + f.name);
        }
        return files;
    };
    const auto expected = largest(true, 1);
    ASSERT_EQ(expected.size(), 25u);
    EXPECT_EQ(expected.front().second, t.path("d1/big-link"));
    EXPECT_EQ(largest(false, GetParam()), expected);
    EXPECT_EQ(largest(true, GetParam()), expected);
}

INSTANTIATE_TEST_SUITE_P(Threads, UsageRunLargest, testing::Values(1, 2, 8, 64));
