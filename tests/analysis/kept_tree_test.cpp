// The kept tree against fresh counts: the rows of every directory kept
// equal those a count of that directory gives. And the per-entry events an
// output can ask for.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "analysis/dir_output.h"
#include "analysis/grid_texts.h"
#include "analysis/kept_tree.h"
#include "analysis/parallel_count.h"
#include "analysis/row_output.h"
#include "analysis/usage_analysis.h"
#include "analysis/usage_run.h"
#include "platform/path.h"
#include "tests/analysis/test_host.h"
#include "tests/support/permission_checks.h"
#include "tests/support/temp_tree.h"

using namespace analysis;

namespace {

// Makes real trees on disk, counts them, and compares the rows a KeptTree gives for a directory
// with those of a new count started at that directory. kept_rows and fresh_rows bring both sides
// to the same Row form through row_of, and the lists are compared in order. A count run directly
// with count_rows needs its root link made, its descriptor opened and one user noted on it first,
// and release_hold afterwards. The later tests add an EntryLog beside the row output to see which
// files the workers report, and check the progress notes against it.
struct Row {
    std::string name;
    std::int64_t files, bytes, problems;
    std::string first_problem;
    // first_problem takes part too, so two counts must agree on which failure came first, not just
    // on how many there were.
    bool operator==(const Row&) const = default;
};
void PrintTo(const Row& r, std::ostream* os) {
    *os << '"' << r.name << "\" " << r.files << ' ' << r.bytes << " problems " << r.problems << ' ' << r.first_problem;
}

Row row_of(std::string name, const RowSums& s) {
    return {std::move(name), s.files, s.bytes, s.problems.count, s.problems.first_path};
}

// end_row names its row after the latest begin_row, so the calls must come in pairs, with no row
// opened inside another.
class Collect : public RowWriter {
public:
    void begin_row(const std::string& name, DirIdentity) override { names.push_back(name); }
    void end_row(const RowSums& sums, bool) override { rows.push_back(row_of(names.back(), sums)); }
    std::vector<std::string> names;
    std::vector<Row> rows;
};

// A fresh count of `dir`, as a run counts it.
std::vector<Row> fresh_rows(const std::string& path, int workers) {
    const std::string dir = platform::with_trailing_slash(path);
    TestHost host;
    CountContext context;
    platform::MountBoundary boundary;
    const bool bounded = platform::mount_boundary_of(dir, boundary);
    CountRows rows;
    rows.root = make_dir_link(DirRef(), dir);
    rows.root->fd = platform::open_directory(dir);
    Collect out;
    // A directory that cannot be opened, such as one with mode 0, gives the parent row alone, with
    // no files and one problem. errno is read here before another call can change it.
    if (rows.root->fd < 0) {
        RowSums none;
        none.problems.add(dir, errno);
        return {row_of(kParentRowName, none)};
    }
    // The root's descriptor has this function as its one user from before the count starts until
    // release_hold below gives it up.
    rows.root->fd_users.store(1);
    count_rows(host, rows, bounded ? &boundary : nullptr, context, CountThreads{workers, workers},
               {std::make_shared<RowTallyOutput>(out, context)});
    release_hold(rows.root.get());
    return out.rows;
}

std::vector<Row> kept_rows(const KeptTree& tree, std::uint32_t dir) {
    std::vector<Row> rows;
    for (const KeptRow& r : tree.rows_of(dir)) rows.push_back(row_of(r.parent ? kParentRowName : r.name, r.sums));
    return rows;
}

// The tree is made once and shared by all 24 cases (12 directories, 2 thread counts), so a test
// here must not change it.
class KeptTreeRows : public testing::TestWithParam<std::tuple<const char*, int>> {
protected:
    static void SetUpTestSuite() {
        tree = new TempTree;
        TempTree& t = *tree;
        t.file("own", 100);
        t.file("a/f", 3000);
        link(t.path("a/f").c_str(), t.path("a/b/hard").c_str());
        link(t.path("a/f").c_str(), t.path("hard_too").c_str());
        t.file("a/b/c/g", 5000);
        t.file("a/b/c/d/h", 7);
        t.file("a/b/x", 1 << 20);
        // Links to a directory and to nothing: if one count followed them and the other did not,
        // the rows would differ.
        t.symlink("links/to_a", t.path("a"));
        t.symlink("links/dangling", "nowhere");
        t.symlink("to_a", t.path("a"));
        t.dir("empty");
        t.dir("a/empty_too");
        t.file("locked/inner/f", 10);
        t.file("locked/open", 10);
        // The mode goes to 0 only after the file inside exists, since nothing could be created
        // there afterwards without special rights.
        chmod(t.path("locked/inner").c_str(), 0);
        t.file("closed/f", 10);
        chmod(t.path("closed").c_str(), 0);
        // File i holds i bytes, so the folder's own files add up to 4498500 bytes, and a chunk
        // lost or counted twice shows in the sums.
        for (int i = 0; i < 3000; ++i) t.file("big/f" + std::to_string(i), i);  // its files go out in chunks
        t.file("big/sub/s", 1);
    }
    static void TearDownTestSuite() {
        // The permissions come back first, so that the directories can be entered again when the
        // tree is removed.
        chmod(tree->path("locked/inner").c_str(), 0755);
        chmod(tree->path("closed").c_str(), 0755);
        delete tree;
    }
    static TempTree* tree;
};
TempTree* KeptTreeRows::tree = nullptr;

TEST_P(KeptTreeRows, AreTheRowsOfAFreshCount) {
    const auto [dir, threads] = GetParam();
    // Held to the end of the test, so it covers both counts and the directories with mode 0 look
    // the same to each.
    PermissionChecksOn checked;
    TestHost host;
    host.root = tree->root();
    CountOptions options;
    options.threads = threads;
    options.keep_tree = true;
    ResultGrid grid;
    UsageAnalysis analysis(grid, host, options);
    run_usage_report(analysis);
    ASSERT_TRUE(analysis.kept_tree());
    const KeptTree& kept = *analysis.kept_tree();
    const std::uint32_t at = kept.find(dir);
    ASSERT_NE(at, kKeptNone) << dir;
    // The fresh count runs with 0 workers whatever the kept one used, so the runs on 1 and 8
    // threads are held to the same answer.
    EXPECT_EQ(kept_rows(kept, at), fresh_rows(tree->path(dir), 0)) << dir;
}

INSTANTIATE_TEST_SUITE_P(Directories, KeptTreeRows,
                         testing::Combine(testing::Values("", "a", "a/b", "a/b/c", "a/b/c/d", "a/empty_too", "links",
                                                          "empty", "locked", "locked/inner", "closed", "big"),
                                          testing::Values(1, 8)),
                         [](const auto& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names: "a/b" on 8 threads becomes a_b_8_threads, and the empty path
                             // root_8_threads.
                             std::string name = std::get<0>(info.param);
                             for (char& c : name)
                                 if (c == '/') c = '_';
                             return (name.empty() ? std::string("root") : name) + "_" +
                                    std::to_string(std::get<1>(info.param)) + "_threads";
                         });

TEST(KeptTree, IsKeptOnlyWhenAskedFor) {
    TempTree t;
    t.file("a/f", 1);
    TestHost host;
    host.root = t.root();
    ResultGrid grid;
    UsageAnalysis analysis(grid, host, TestHost::one_thread());
    run_usage_report(analysis);
    EXPECT_FALSE(analysis.kept_tree());
}

// A directory taken out of the kept tree (as Move to Trash takes it off the
// disk) leaves the rows of every directory above it as a count made after
// it went: its sums and its problems gone, the rest as they were.
class KeptTreeRemove : public testing::TestWithParam<const char*> {};

TEST_P(KeptTreeRemove, LeavesTheRowsAboveAsACountWithoutIt) {
    const std::string gone = GetParam();
    TempTree t;
    t.file("own", 100);
    t.file("a/f", 3000);
    t.file("a/b/c/g", 5000);
    t.file("a/b/c/d/h", 7);
    // One file with a name on each side of the cut when a/b is the directory removed: a/f stays,
    // a/b/hard goes.
    link(t.path("a/f").c_str(), t.path("a/b/hard").c_str());
    t.file("a/b/x", 1 << 20);
    t.dir("a/b/empty");
    t.file("locked/inner/f", 10);
    t.file("locked/open", 10);
    // With two unreadable directories under locked, removing locked/inner must take away one
    // problem and leave the other, along with the right first path.
    t.file("locked/inner2/f", 10);
    chmod(t.path("locked/inner").c_str(), 0);
    chmod(t.path("locked/inner2").c_str(), 0);
    TestHost host;
    host.root = t.root();
    CountOptions options;
    options.keep_tree = true;
    ResultGrid grid;
    UsageAnalysis analysis(grid, host, options);
    {
        // In force for the run only, and ended before the chmod and remove_all below.
        PermissionChecksOn checked;
        run_usage_report(analysis);
    }
    const std::uint32_t at = analysis.kept_tree()->find(gone);
    ASSERT_NE(at, kKeptNone);
    analysis.remove_kept_dir(at);
    const KeptTree& kept = *analysis.kept_tree();
    EXPECT_EQ(kept.find(gone), kKeptNone);

    // remove_all has to enter the directory to empty it, which locked/inner with mode 0 might not
    // allow.
    chmod(t.path(gone).c_str(), 0755);
    std::filesystem::remove_all(t.path(gone));
    PermissionChecksOn checked;
    // The path is shortened before each comparison, so the removed directory itself is not looked
    // up. For a/b/c/d the loop checks a/b/c, a/b, a and last the root, whose path is empty.
    for (std::string above = gone; !above.empty();) {
        const std::size_t slash = above.rfind('/');
        above = slash == std::string::npos ? "" : above.substr(0, slash);
        EXPECT_EQ(kept_rows(kept, kept.find(above)), fresh_rows(t.path(above), 0)) << "above: " << above;
    }
    // When locked/inner is the directory removed this call fails, which does no harm;
    // locked/inner2 is there in each case.
    chmod(t.path("locked/inner").c_str(), 0755);
    chmod(t.path("locked/inner2").c_str(), 0755);
}

INSTANTIATE_TEST_SUITE_P(Directories, KeptTreeRemove, testing::Values("a/b", "a/b/c/d", "a", "locked/inner"),
                         [](const auto& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (c == '/') c = '_';
                             return name;
                         });

// An output that asks for entries: every file once, on the thread that
// examined it, with its directory's number.
class EntryLog : public DirOutput {
public:
    bool wants_entries() const override { return true; }
    // Each worker output fills its own containers without a lock, which holds only while a single
    // thread calls it. threads records the callers so that the test can check this.
    class Worker : public WorkerOutput {
    public:
        void directory(const DirEvent& d) override { dirs.insert(d.key); }
        void entry(const EntryEvent& e) override {
            threads.insert(std::this_thread::get_id());
            names.emplace_back(e.name);
            dir_of.push_back(e.dir);
            if (e.name == "sized") sized_bytes = e.bytes, sized_links = e.links, sized_mtime = e.mtime;
        }
        std::set<DirKey> dirs;
        std::set<std::thread::id> threads;
        std::vector<std::string> names;
        std::vector<DirKey> dir_of;
        // -1 marks a worker that never met the file named sized; the test checks the sized fields
        // only where this is 0 or more.
        std::int64_t sized_bytes = -1, sized_mtime = 0;
        std::uint64_t sized_links = 0;
    };
    std::unique_ptr<WorkerOutput> begin_worker() override { return std::make_unique<Worker>(); }
    // The cast relies on begin_worker having made each output that comes back. Ownership passes to
    // parts, which has no lock, so merges must not overlap.
    void merge(std::unique_ptr<WorkerOutput> w) override { parts.emplace_back(static_cast<Worker*>(w.release())); }
    std::vector<std::unique_ptr<Worker>> parts;
};

class EntryEvents : public testing::TestWithParam<int> {};

TEST_P(EntryEvents, GiveEveryFileOnceOnTheThreadThatExaminedIt) {
    TempTree t;
    t.file("own", 1);
    t.file("d/sized", 4321);
    link(t.path("d/sized").c_str(), t.path("d/sized_link").c_str());
    for (int i = 0; i < 5000; ++i) t.file("d/big/f" + std::to_string(i), 1);
    t.symlink("d/l", "x");
    TestHost host;
    CountContext context;
    CountRows rows;
    rows.root = make_dir_link(DirRef(), t.root());
    rows.root->fd = platform::open_directory(t.root());
    rows.root->fd_users.store(1);
    Collect written;
    auto log = std::make_shared<EntryLog>();
    count_rows(host, rows, nullptr, context, CountThreads{GetParam(), GetParam()},
               {std::make_shared<RowTallyOutput>(written, context), log});
    release_hold(rows.root.get());

    std::multiset<std::string> names;
    std::set<DirKey> dirs;
    // The directories of all workers are gathered before any entry is checked, since one worker
    // may report a directory and another a file in it.
    for (const auto& w : log->parts) dirs.insert(w->dirs.begin(), w->dirs.end());
    for (const auto& w : log->parts) {
        // A worker that examined no file has no thread recorded, so 0 is as good as 1.
        EXPECT_LE(w->threads.size(), 1u);
        names.insert(w->names.begin(), w->names.end());
        for (const DirKey k : w->dir_of) EXPECT_TRUE(dirs.contains(k));
        if (w->sized_bytes >= 0) {
            EXPECT_EQ(w->sized_bytes, 4321);
            EXPECT_EQ(w->sized_links, 2u);
            EXPECT_GT(w->sized_mtime, 0);
        }
    }
    // The 5000 files in big and own, sized, sized_link and the symbolic link l. The multiset keeps
    // duplicates, so a file reported twice would make 5005.
    EXPECT_EQ(names.size(), 5004u);
    EXPECT_EQ(names.count("sized"), 1u);
    EXPECT_EQ(names.count("f4999"), 1u);
}

// The progress label names the file counted last: here, with one worker,
// the last entry it examined, however the notes fell between pumps.
TEST(ProgressNote, NamesTheFileCountedLast) {
    TempTree t;
    // The numbers run on across the seven directories, so f0 to f299 are all different and the
    // last part of a path is enough to tell the file.
    for (int i = 0; i < 300; ++i) t.file("d" + std::to_string(i % 7) + "/f" + std::to_string(i), 1);
    TestHost host;
    CountContext context;
    CountRows rows;
    rows.root = make_dir_link(DirRef(), t.root());
    rows.root->fd = platform::open_directory(t.root());
    rows.root->fd_users.store(1);
    Collect written;
    auto log = std::make_shared<EntryLog>();
    count_rows(host, rows, nullptr, context, CountThreads{1, 1},
               {std::make_shared<RowTallyOutput>(written, context), log});
    release_hold(rows.root.get());
    // A part may have seen no entry, so the name is taken from the last one that did; with one
    // worker its names are in the order examined.
    std::string last;
    for (const auto& w : log->parts)
        if (!w->names.empty()) last = w->names.back();
    ASSERT_FALSE(host.files_noted.empty());
    const std::string& noted = host.files_noted.back();
    // The note is a path and the entry a bare name, so only what follows the last slash is
    // compared.
    EXPECT_EQ(noted.substr(noted.rfind('/') + 1), last);
}

INSTANTIATE_TEST_SUITE_P(Workers, EntryEvents, testing::Values(0, 8),
                         [](const auto& info) { return std::to_string(info.param) + "_workers"; });

}  // namespace
