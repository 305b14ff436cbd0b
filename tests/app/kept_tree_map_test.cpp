// The kept tree as the Map reads it, from a count of a tree made for the
// test: each directory's subtree and own files in the size the count
// counted, its path, its children in search order, and nothing for what
// the count left out. No window.
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/usage_analysis.h"
#include "analysis/usage_run.h"
#include "app/kept_tree_map.h"
#include "platform/path.h"
#include "tests/analysis/test_host.h"
#include "tests/support/temp_tree.h"

using namespace analysis;
using namespace app;

namespace {

// The bytes and files fields add up a whole subtree, while the own_ pair holds just what lies
// directly in the directory. The zero defaults matter: merely naming a key in the map makes a
// valid entry for a directory with nothing in it.
struct Sums {
    std::int64_t bytes = 0, files = 0, own_bytes = 0, own_files = 0;
};

// What `du`-like arithmetic over the tree says, directory by directory,
// leaving out what is under an excluded name.
std::map<std::string, Sums> independent_sums(const std::string& root, bool allocated, const std::string& excluded) {
    namespace fs = std::filesystem;
    std::map<std::string, Sums> sums;
    // The climb below ends when a parent's path equals this string, so it must have no trailing
    // slash; with one, no parent would match and the loop would go on past the root.
    const std::string top = platform::without_trailing_slashes(root);
    sums[top];
    for (auto it = fs::recursive_directory_iterator(top); it != fs::recursive_directory_iterator(); ++it) {
        if (it->path().filename() == excluded) {
            // Skipping the folder's own entry is not enough: the walk would still go down into it,
            // and the files there have other names than the excluded one.
            it.disable_recursion_pending();
            continue;
        }
        // lstat describes a link itself, so a link would be added as a small file of its own and
        // not as the file or folder it leads to.
        struct stat st {};
        EXPECT_EQ(::lstat(it->path().c_str(), &st), 0) << it->path();
        if (S_ISDIR(st.st_mode)) {
            sums[it->path().string()];
            continue;
        }
        // st_blocks is in units of 512 bytes whatever block size the file system uses, so the
        // factor is fixed. A sparse file has few blocks and a large st_size.
        const std::int64_t bytes = allocated ? std::int64_t{st.st_blocks} * 512 : st.st_size;
        std::string dir = it->path().parent_path().string();
        sums[dir].own_bytes += bytes;
        ++sums[dir].own_files;
        // Each file is added to its directory and to every directory above it, up to and including
        // the root. The 7 bytes of a/b/c/h reach a/b/c, a/b, a and the root, but are own bytes in
        // a/b/c alone.
        for (;; dir = fs::path(dir).parent_path().string()) {
            sums[dir].bytes += bytes;
            ++sums[dir].files;
            if (dir == top) break;
        }
    }
    return sums;
}

// The parameter is true for disk usage and false for apparent size. SetUp hands the same value to
// the count and to the map, and the tests hand it to independent_sums, so that all three measure
// alike.
class KeptTreeMapTest : public testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        tree.file("own", 100);
        tree.write("a/f", std::string(3000, 'f'));
        tree.write("a/b/g", std::string(5000, 'g'));
        tree.file("a/b/c/h", 7);
        tree.file("a/b/c/hole", 4 << 20);  // sparse: counts far less as disk usage
        tree.dir("a/empty");
        tree.write("z/data", std::string(70000, 'z'));
        tree.file("skip/x", 999);
        tree.write("m/n/o/p", "p");
        host.root = tree.root();
        CountOptions options;
        options.disk_usage = GetParam();
        options.keep_tree = true;
        options.exclude = {"skip"};
        // The analysis lives only until SetUp returns, while the map is read by the tests
        // afterwards. The tree must be asked for after the run and with keep_tree set, or there is
        // nothing to build the map on.
        UsageAnalysis analysis(grid, host, options);
        run_usage_report(analysis);
        ASSERT_TRUE(analysis.kept_tree());
        map = std::make_unique<KeptTreeMap>(analysis.kept_tree(), host.root, GetParam());
    }
    std::string dir(const std::string& rel = "") const { return platform::without_trailing_slashes(tree.path(rel)); }

    TempTree tree;
    TestHost host;
    ResultGrid grid;
    std::unique_ptr<KeptTreeMap> map;
};

}  // namespace

TEST_P(KeptTreeMapTest, GivesEachDirectorysSizesFilesAndPath) {
    const std::map<std::string, Sums> expected = independent_sums(tree.root(), GetParam(), "skip");
    // Nine are the root, a, a/b, a/b/c, a/empty, z, m, m/n and m/n/o. The empty directory has an
    // entry with zeros; skip has none.
    ASSERT_EQ(expected.size(), 9u);
    for (const auto& [path, sums] : expected) {
        const auto node = map->node_of(path);
        ASSERT_TRUE(node) << path;
        EXPECT_EQ(map->path(*node), path);
        EXPECT_EQ(map->node_of(path + "/"), node) << "a trailing '/' names the same directory";
        EXPECT_EQ(map->size(*node), sums.bytes) << path;
        EXPECT_EQ(map->files(*node), sums.files) << path;
        EXPECT_EQ(map->own_size(*node), sums.own_bytes) << path;
        EXPECT_EQ(map->own_files(*node), sums.own_files) << path;
        if (path != dir()) {
            EXPECT_EQ(map->name(*node), path.substr(path.rfind('/') + 1));
        }
    }
    EXPECT_EQ(map->name(0), dir()) << "the root is named by its whole path";
    const std::int64_t with_hole = map->size(*map->node_of(dir("a/b/c")));
    // In apparent size a/b/c holds 7 + 4194304 = 4194311 bytes, just over the bound. As disk usage
    // the hole takes few blocks and the sum stays under it, so the comparison must come out
    // opposite to the parameter.
    EXPECT_EQ(with_hole > (4 << 20), !GetParam()) << "the hole counts only in the apparent size";
}

TEST_P(KeptTreeMapTest, GivesTheChildrenInSearchOrderLeavingOutWhatHoldsNothing) {
    for (const std::string rel : {"", "a", "a/b", "m"}) {
        const TreemapNode node = *map->node_of(dir(rel));
        // Both lists keep their order and are compared as vectors, so a child out of place fails
        // as well as one missing. The row for the parent's own files and the rows of zero bytes
        // are dropped first, since the map gives no child for them.
        std::vector<std::string> shown, rows;
        std::vector<TreemapChild> children;
        map->children(node, children);
        for (const TreemapChild& child : children) {
            shown.push_back(map->name(child.node));
            EXPECT_EQ(child.size, map->size(child.node));
            EXPECT_EQ(map->tree().dir(child.node).parent, node);
        }
        // The rows a count of the directory gives are in search order.
        for (const KeptRow& row : map->tree().rows_of(node))
            if (!row.parent && row.sums.bytes > 0) rows.push_back(row.name);
        EXPECT_EQ(shown, rows) << rel;
    }
    std::vector<TreemapChild> top;
    map->children(0, top);
    std::set<std::string> names;
    for (const TreemapChild& child : top) names.insert(map->name(child.node));
    EXPECT_EQ(names, (std::set<std::string>{"a", "z", "m"})) << "neither the excluded folder nor an empty one";
    std::vector<TreemapChild> none;
    map->children(*map->node_of(dir("a/empty")), none);
    EXPECT_TRUE(none.empty());
}

TEST_P(KeptTreeMapTest, FindsOnlyDirectoriesTheCountEntered) {
    EXPECT_EQ(map->node_of(dir()), TreemapNode{0});
    EXPECT_FALSE(map->node_of(dir("nothere")));
    EXPECT_FALSE(map->node_of(dir("a/f"))) << "a file";
    EXPECT_FALSE(map->node_of(dir() + "x")) << "a sibling whose name begins like the root's";
    EXPECT_FALSE(map->node_of("/"));
    EXPECT_FALSE(map->node_of(""));
    // Either answer is accepted for the excluded folder: no node, or a node of size zero. What
    // counts is that none of its 999 bytes show up.
    const auto skipped = map->node_of(dir("skip"));
    EXPECT_TRUE(!skipped || map->size(*skipped) == 0) << "left out";
}

// A folder moved to the Trash since the count, and one inside it: neither is
// drawn, and what is above them holds them no more, each counted once.
TEST_P(KeptTreeMapTest, LeavesOutWhatWasMovedAway) {
    const std::map<std::string, Sums> expected = independent_sums(tree.root(), GetParam(), "skip");
    // The inner folder goes first, so a/b has already lost it when its own turn comes. In apparent
    // size a drops from 4202311 bytes to 3000, which is a/f alone; taking a/b/c off twice would
    // give a negative figure.
    EXPECT_TRUE(map->leave_out(*map->node_of(dir("a/b/c"))));
    EXPECT_TRUE(map->leave_out(*map->node_of(dir("a/b"))));
    EXPECT_FALSE(map->leave_out(*map->node_of(dir("a/b")))) << "once";
    const Sums& gone = expected.at(dir("a/b"));
    for (const std::string rel : {"", "a"}) {
        const TreemapNode node = *map->node_of(dir(rel));
        EXPECT_EQ(map->size(node), expected.at(dir(rel)).bytes - gone.bytes) << rel;
        EXPECT_EQ(map->files(node), expected.at(dir(rel)).files - gone.files) << rel;
    }
    EXPECT_EQ(map->size(*map->node_of(dir("z"))), expected.at(dir("z")).bytes);
    // A directory left out can still be found by its path; it has size zero and is no longer among
    // its parent's children.
    EXPECT_EQ(map->size(*map->node_of(dir("a/b"))), 0);
    std::vector<TreemapChild> children;
    map->children(*map->node_of(dir("a")), children);
    for (const TreemapChild& child : children) EXPECT_NE(map->name(child.node), "b");
}

// Laid out, the map draws the large directories and only what was counted.
TEST_P(KeptTreeMapTest, LaysOutAsATreemap) {
    const TreemapLayout layout = layout_treemap(*map, 0, {0, 0, 600, 400});
    std::set<std::string> drawn;
    for (const TreemapCell& cell : layout.cells)
        if (!cell.own_files) drawn.insert(map->path(cell.node));
    // The set has no a/empty, which holds no bytes and so must get no cell. The check runs one way
    // for small directories: m, with a single byte below it, may be drawn or not, while the root,
    // a and z must be.
    const std::set<std::string> counted{dir(),    dir("a"), dir("a/b"), dir("a/b/c"),
                                        dir("z"), dir("m"), dir("m/n"), dir("m/n/o")};
    for (const std::string& path : drawn) EXPECT_TRUE(counted.count(path)) << path;
    for (const std::string& path : {dir(), dir("a"), dir("z")}) EXPECT_TRUE(drawn.count(path)) << path;
}

INSTANTIATE_TEST_SUITE_P(Sizes, KeptTreeMapTest, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "DiskUsage" : "ApparentSize"; });
