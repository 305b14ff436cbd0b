// The rows of a directory within a scan read from a file are the rows a count
// of that directory gives.
#include "analysis/imported_rows.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <tuple>

#include "analysis/grid_texts.h"
#include "analysis/ncdu_reader.h"
#include "analysis/result_grid.h"
#include "analysis/usage_analysis.h"
#include "analysis/usage_run.h"
#include "tests/analysis/test_host.h"
#include "tests/support/system_program.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_tree.h"
#include "analysis/kept_tree_scan.h"

using namespace analysis;

namespace {

using Row = std::tuple<std::string, std::int64_t, std::int64_t, std::int64_t>;  // name, files, bytes, problems

std::vector<Row> plain(const std::vector<ImportedRow>& rows) {
    std::vector<Row> out;
    for (const ImportedRow& r : rows)
        out.emplace_back(r.parent ? kParentRowName : r.name, r.files, r.bytes, r.problems);
    return out;
}

std::vector<ImportedRow> rows_of(const std::string& text, const std::string& path, ImportedRowsOptions options,
                                 bool* found = nullptr, std::vector<std::string> exclude = {}) {
    ImportedRows rows(path, options, std::move(exclude));
    EXPECT_EQ(read_ncdu(text, rows), "");
    if (found) *found = rows.found();
    return rows.rows();
}

const std::string kScan =
    "[1,2,{\"progname\":\"ncdu\",\"progver\":\"1.18\",\"timestamp\":1},\n"
    "[{\"name\":\"/srv\",\"asize\":4096,\"dsize\":4096,\"dev\":1},\n"
    "{\"name\":\"own\",\"asize\":10,\"dsize\":4096},\n"
    "{\"name\":\"shared\",\"asize\":5,\"dsize\":4096,\"ino\":77,\"hlnkc\":true,\"nlink\":3},\n"
    "[{\"name\":\"a\",\"asize\":4096},\n"
    "{\"name\":\"x\",\"asize\":100,\"dsize\":0},\n"
    "{\"name\":\"shared2\",\"asize\":5,\"dsize\":4096,\"ino\":77,\"hlnkc\":true,\"nlink\":3},\n"
    "[{\"name\":\"locked\",\"read_error\":true}],\n"
    "{\"name\":\"bad\",\"asize\":1,\"read_error\":true},\n"
    "[{\"name\":\"deep\"},{\"name\":\"y\",\"asize\":1000,\"dsize\":4096}]],\n"
    "{\"name\":\"mnt\",\"excluded\":\"otherfs\"},\n"
    "{\"name\":\"skip\",\"excluded\":\"pattern\"},\n"
    "{\"name\":\"link\",\"asize\":9,\"notreg\":true},\n"
    "[{\"name\":\"b\",\"dev\":2},\n"
    "{\"name\":\"shared3\",\"asize\":5,\"dsize\":4096,\"ino\":77,\"hlnkc\":true,\"nlink\":3},\n"
    "{\"name\":\"other\",\"asize\":7,\"dsize\":4096,\"ino\":77,\"hlnkc\":true,\"nlink\":2}]]]";

}  // namespace

TEST(ImportedRows, CountsFilesAsACountWould) {
    // A mount point below gets its row, counting nothing, as in a count; a
    // name left out by a pattern none.
    EXPECT_EQ(plain(rows_of(kScan, "", {})),
              (std::vector<Row>{{kParentRowName, 3, 24, 0}, {"a", 4, 1106, 2}, {"mnt", 0, 0, 0}, {"b", 2, 12, 0}}));
    // Disk usage, and a file with several links counted in the first row
    // that meets it (the parent's); on another device inode 77 is another
    // file, met twice there.
    EXPECT_EQ(plain(rows_of(kScan, "", {.disk_usage = true, .hard_links_once = true})),
              (std::vector<Row>{{kParentRowName, 3, 8192, 0}, {"a", 3, 4096, 2}, {"mnt", 0, 0, 0}, {"b", 1, 4096, 0}}));
    // Patterns apply to the scan's names as to a count's: "a" not entered.
    EXPECT_EQ(plain(rows_of(kScan, "", {}, nullptr, {"a", "*ed"})),
              (std::vector<Row>{{kParentRowName, 2, 19, 0}, {"mnt", 0, 0, 0}, {"b", 2, 12, 0}}));
    const std::vector<ImportedRow> rows = rows_of(kScan, "", {});
    // Breadth first, as a count meets them: the entry of a/ not examined
    // before the folder below it that could not be read.
    EXPECT_EQ(rows[1].first_problem, "/srv/a/bad");
}

TEST(ImportedRows, FindsThePathWithinTheScan) {
    const std::vector<Row> a{{kParentRowName, 3, 106, 1}, {"locked", 0, 0, 1}, {"deep", 1, 1000, 0}};
    for (const char* path : {"a", "a/", "./a", "/srv/a", "/srv/a/"}) {
        bool found = false;
        EXPECT_EQ(plain(rows_of(kScan, path, {}, &found)), a) << path;
        EXPECT_TRUE(found) << path;
    }
    bool found = true;
    EXPECT_TRUE(rows_of(kScan, "a/nothing", {}, &found).empty());
    EXPECT_FALSE(found);
    EXPECT_EQ(plain(rows_of(kScan, "a/deep", {}, &found)), (std::vector<Row>{{kParentRowName, 1, 1000, 0}}));
    EXPECT_TRUE(found);
    // A file is no directory to show.
    rows_of(kScan, "own", {}, &found);
    EXPECT_FALSE(found);
}

namespace {

std::vector<Row> counted(const std::string& root, CountOptions options) {
    TestHost host;
    host.root = root;
    ResultGrid grid;
    UsageAnalysis analysis{grid, host, options};
    run_usage_report(analysis);
    std::vector<Row> rows;
    for (int r = 0; r < grid.RowCount(); ++r) {
        const RowInfo& info = grid.info(r);
        if (!info.counted()) continue;
        rows.emplace_back(grid.Cell(0, r), info.files, info.bytes, info.problem_count());
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

}  // namespace

// ncdu's file of a tree against a count of the same tree, for every choice
// that a file can answer.
TEST(ImportedRows, NcduFileGivesTheLiveCountsRows) {
    const std::string ncdu = system_program("ncdu");
    if (ncdu.empty()) GTEST_SKIP() << "ncdu is not installed";
    TempTree home;
    setenv("HOME", home.root().c_str(), 1);
    setenv("XDG_CONFIG_HOME", home.path("config").c_str(), 1);
    TempTree t;
    t.file("top", 5000);
    t.file("sparse", 50 << 20);
    t.write("a/one", "hello");
    t.write("a/sub/two", "hello world");
    ASSERT_EQ(link(t.path("a/one").c_str(), t.path("top-link").c_str()), 0);
    ASSERT_EQ(link(t.path("a/sub/two").c_str(), t.path("a/sub/two-again").c_str()), 0);
    t.symlink("a/lnk", "sub");
    t.file("b/\xff\n name", 70000);
    t.dir("empty");
    t.write("skipme/x", "x");
    std::string chain = "deep";
    for (int i = 0; i < 60; ++i) chain += "/d";
    t.write(chain + "/leaf", "leaf");
    const std::string root = t.root().substr(0, t.root().size() - 1);
    const ProgramResult r =
        run_program({{ncdu, "--ignore-config", "-0", "--exclude", "skipme", "-o", home.path("scan.json"), root}});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string text = home.read("scan.json");

    for (const bool disk_usage : {false, true}) {
        for (const bool links_once : {false, true}) {
            CountOptions options;
            options.disk_usage = disk_usage;
            options.hard_links_once = links_once;
            options.exclude = {"skipme"};
            for (const std::string& path : {std::string(), std::string("a")}) {
                std::vector<Row> imported = plain(rows_of(text, path, {disk_usage, links_once}));
                std::sort(imported.begin(), imported.end());
                EXPECT_EQ(imported, counted(t.path(path), options))
                    << "disk usage " << disk_usage << ", links once " << links_once << ", path '" << path << "'";
            }
        }
    }
}

// The kept tree made from a scan gives every directory's rows as the
// imported rows do (every link counted, as a kept tree counts them).
TEST(KeptTreeFromScan, GivesTheRowsTheImportGives) {
    for (const bool allocated : {false, true}) {
        KeptTreeFromScan scan(allocated);
        ASSERT_EQ(read_ncdu(kScan, scan), "");
        EXPECT_EQ(scan.metadata().progname, "ncdu");
        const std::shared_ptr<const KeptTree> tree = scan.finish();
        ASSERT_EQ(tree->tops(), 1u);
        EXPECT_EQ(tree->name(0), "/srv");
        for (const char* path : {"", "a", "a/deep", "b"}) {
            const std::uint32_t at = tree->find(path);
            ASSERT_NE(at, kKeptNone) << path;
            std::vector<Row> kept;
            std::vector<std::string> firsts;
            for (const KeptRow& r : tree->rows_of(at)) {
                kept.emplace_back(r.parent ? kParentRowName : r.name, r.sums.files, r.sums.bytes,
                                  r.sums.problems.count);
                firsts.push_back(r.sums.problems.first_path);
            }
            const std::vector<ImportedRow> imported = rows_of(kScan, path, {.disk_usage = allocated});
            EXPECT_EQ(kept, plain(imported)) << path;
            for (std::size_t i = 0; i < imported.size() && i < firsts.size(); ++i)
                EXPECT_EQ(firsts[i], imported[i].first_problem) << path << " row " << i;
        }
        EXPECT_EQ(tree->find("mnt/x"), kKeptNone);
    }
}
