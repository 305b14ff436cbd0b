// The run on several threads against the one-thread walk: the same rows in
// the same order, the stop rules, links swapped in during a run, and a
// deep chain of directories.
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <system_error>
#include <thread>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <stdexcept>

#include <gtest/gtest.h>

#include "analysis/text_util.h"
#include "analysis/grid_texts.h"
#include "analysis/parallel_count.h"
#include "analysis/root_lister.h"
#include "analysis/row_output.h"
#include "analysis/usage_analysis.h"
#include "analysis/usage_run.h"
#include "platform/dir_search.h"
#include "tests/support/permission_checks.h"
#include "tests/support/sanitizers.h"
#include "tests/support/temp_tree.h"
#include "tests/analysis/test_host.h"

using namespace analysis;

namespace {

struct Row {
    std::string name, kb, files;
    std::int64_t bytes;
    bool parent;
    bool operator==(const Row&) const = default;
};
void PrintTo(const Row& r, std::ostream* os) {
    *os << '"' << r.name << "\" " << r.kb << ' ' << r.files << ' ' << r.bytes;
}

const SortChoice kNoSort{false, false, false, true};  // rows stay in search order

std::vector<Row> data_rows(const ResultGrid& g) {
    std::vector<Row> rows;
    for (int r = ResultGrid::FixedRows; r < g.RowCount(); ++r)
        rows.push_back({g.Cell(0, r), g.Cell(1, r), g.Cell(2, r), g.info(r).bytes, g.info(r).kind == RowKind::Parent});
    return rows;
}

struct RunResult {
    std::vector<Row> rows;
    std::string total_kb, total_files;
};

RunResult run(TestHost& host, const std::string& root, int threads, CountOptions options = TestHost::one_thread()) {
    host.root = root;
    host.choice = kNoSort;
    options.threads = threads;
    ResultGrid grid;
    UsageAnalysis analysis(grid, host, options);
    run_usage_report(analysis);
    return {data_rows(grid), grid.Cell(1, kTotalsRow), grid.Cell(2, kTotalsRow)};
}

// A chain of `depth` directories with 50-byte names, one file of `size`
// bytes in each.
void make_chain(const std::string& top, int depth, std::int64_t size) {
    int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    const std::string name(50, 'd');
    for (int i = 0; i < depth; ++i) {
        ASSERT_EQ(mkdirat(fd, name.c_str(), 0755), 0);
        const int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(next, 0);
        close(fd);
        fd = next;
        const int f = openat(fd, "f", O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(f, 0);
        ASSERT_EQ(ftruncate(f, size), 0);
        close(f);
    }
    close(fd);
}

// Trees that make a walk stumble: names of any bytes, links of every kind,
// hard links across rows, a path longer than PATH_MAX, a mount point, and
// enough rows that some are counted ahead.
class ThreadedRun : public testing::TestWithParam<int> {
protected:
    static void SetUpTestSuite() {
        tree = new TempTree;
        TempTree& t = *tree;
        t.file("own1", 100);
        t.file("own2", 5000);
        const std::string odd = "Caf\xe9 *.* \n x";
        t.file(odd + "/f", 3000);
        t.file(" lead space/g", 2000);
        t.file("big/data", 1 << 20);
        t.symlink("links/to_dir", t.path("big"));
        t.symlink("links/dangling", "nowhere");
        t.symlink("to_big", t.path("big"));
        t.file("hard/a", 7777);
        link(t.path("hard/a").c_str(), t.path("hard2_a").c_str());
        t.dir("hard3");
        link(t.path("hard/a").c_str(), t.path("hard3/a").c_str());
        t.dir("empty");
        for (int i = 0; i < 60; ++i)
            for (int j = 0; j <= i % 7; ++j)
                t.file("r" + std::to_string(i) + "/s" + std::to_string(j % 3) + "/f" + std::to_string(j), 1000 * i + j);
        for (int i = 0; i < 60; ++i) t.file("w" + std::to_string(i) + "/x", 10 * i);
        // A folder large enough that its files are shared out among the
        // workers, with folders, hard links and left-out names among them.
        for (int i = 0; i < 6000; ++i) t.file("huge/f" + std::to_string(i), 37 * i);
        for (int i = 0; i < 6000; i += 1000) t.file("huge/sub" + std::to_string(i) + "/s" + std::to_string(i % 3), i);
        for (int i = 0; i < 6000; i += 500)
            link(t.path("huge/f" + std::to_string(i)).c_str(), t.path("hard/h" + std::to_string(i)).c_str());
        for (int i = 0; i < 6000; i += 700) t.file("huge/w1_" + std::to_string(i), 1);
        // Deeper than PATH_MAX.
        int fd = open(t.path("long").c_str(), O_RDONLY | O_DIRECTORY);
        if (fd < 0) {
            t.dir("long");
            fd = open(t.path("long").c_str(), O_RDONLY | O_DIRECTORY);
        }
        const std::string name(200, 'n');
        for (int i = 0; i < 25; ++i) {
            mkdirat(fd, name.c_str(), 0755);
            const int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
            close(fd);
            fd = next;
            close(openat(fd, "f", O_WRONLY | O_CREAT, 0644));
        }
        close(fd);
        t.file("mnt/under", 1024);
        if (mount("none", t.path("mnt").c_str(), "tmpfs", 0, "size=1m") == 0) {
            mounted = true;
            t.file("mnt/on_tmpfs", 4096);
        }
    }
    static void TearDownTestSuite() {
        if (mounted) umount2(tree->path("mnt").c_str(), MNT_DETACH);
        delete tree;
    }
    static TempTree* tree;
    static bool mounted;
};
TempTree* ThreadedRun::tree = nullptr;
bool ThreadedRun::mounted = false;

TEST_P(ThreadedRun, GivesTheRowsOfTheOneThreadWalk) {
    for (const bool options : {false, true}) {
        TestHost one, many;
        CountOptions asked = TestHost::one_thread();
        if (options) {
            asked.hard_links_once = true;
            asked.disk_usage = true;
            asked.exclude = {"w1*", "s2"};
        }
        const RunResult expected = run(one, tree->root(), 1, asked);
        const RunResult got = run(many, tree->root(), GetParam(), asked);
        EXPECT_EQ(got.rows, expected.rows) << (options ? "with options" : "default");
        EXPECT_EQ(got.total_kb, expected.total_kb);
        EXPECT_EQ(got.total_files, expected.total_files);
        EXPECT_GT(expected.rows.size(), 100u);
        EXPECT_FALSE(many.stop);
    }
}

// Stopped at its Nth pump, a threaded run shows what a one-thread run
// stopped somewhere could: the rows before the one in progress as they are,
// that one with no more than its full counts, then the two aborted rows.
TEST_P(ThreadedRun, StopKeepsTheOneThreadRules) {
    TestHost full_host;
    const RunResult full = run(full_host, tree->root(), 1);
    for (const int stop_at : {1, 2, 3, 7, 40, 100}) {
        TestHost host;
        host.on_pump = [&](int n) {
            if (n == stop_at) host.stop = true;
        };
        const RunResult got = run(host, tree->root(), GetParam());
        if (!host.stop) continue;  // the run ended before that pump
        ASSERT_GE(got.rows.size(), 3u);
        const Row aborted{kAbortedText, kAbortedText, kAbortedText, -1, false};
        EXPECT_EQ(got.rows[got.rows.size() - 1], aborted);
        EXPECT_EQ(got.rows[got.rows.size() - 2], aborted);
        const std::size_t written = got.rows.size() - 2;
        ASSERT_LE(written, full.rows.size());
        std::int64_t kb = 0, files = 0;
        for (std::size_t i = 0; i < written; ++i) {
            const Row& r = got.rows[i];
            kb += Digits_Only_Value(r.kb);
            files += Digits_Only_Value(r.files);
            EXPECT_EQ(r.name, full.rows[i].name) << "stop at " << stop_at;
            // Stopped while the parent row counts, a first entry of the
            // search that is a directory still gets its row, of zeros.
            const bool in_progress = i + 1 == written || (i == 0 && written == 2 && got.rows[1].bytes == 0);
            if (!in_progress) {
                EXPECT_EQ(r, full.rows[i]) << "stop at " << stop_at;
            } else {
                EXPECT_LE(r.bytes, full.rows[i].bytes);
                EXPECT_LE(Digits_Only_Value(r.files), Digits_Only_Value(full.rows[i].files));
            }
        }
        EXPECT_EQ(got.total_kb, kb_text(kb));
        EXPECT_EQ(got.total_files, std::to_string(files));
    }
}

// A handler that throws inside the pump ends the run; the workers end with
// it, and the window leaves its busy state.
TEST_P(ThreadedRun, AFailureInThePumpEndsTheRunAndItsWorkers) {
    TestHost host;
    host.on_pump = [](int n) {
        if (n == 2) throw std::runtime_error("from a handler");
    };
    host.root = tree->root();
    CountOptions options = TestHost::one_thread();
    options.threads = GetParam();
    ResultGrid grid;
    UsageAnalysis analysis(grid, host, options);
    EXPECT_THROW(run_usage_report(analysis), std::runtime_error);
    EXPECT_FALSE(analysis.run_in_progress());
    EXPECT_EQ(host.busy_log.back(), "leave");
}

// Workers that cannot be started (short of memory or of processes): the
// run counts with those that did, or on the calling thread alone.
std::atomic<int> starts_allowed{0};
std::thread start_while_allowed(std::function<void()> body) {
    if (starts_allowed.fetch_sub(1) <= 0)
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    return std::thread(std::move(body));
}

TEST_P(ThreadedRun, ThreadsThatCannotStartAreDoneWithout) {
    TestHost one;
    const RunResult expected = run(one, tree->root(), 1);
    for (const int allowed : {0, 1}) {
        starts_allowed = allowed;
        set_thread_starter(start_while_allowed);
        TestHost many;
        const RunResult got = run(many, tree->root(), GetParam());
        set_thread_starter(nullptr);
        EXPECT_EQ(got.rows, expected.rows) << allowed << " started";
        EXPECT_EQ(got.total_files, expected.total_files);
    }
}

// The running totals the host is given grow with the run and end at its
// total, on one thread and on many; a host that shows no progress is given
// none, and no path is made for it, with the same rows.
TEST_P(ThreadedRun, RunningTotalsGrowToTheTotal) {
    for (const int threads : {1, GetParam()}) {
        SCOPED_TRACE(threads);
        TestHost shown, unseen;
        unseen.want_notes = false;
        const RunResult got = run(shown, tree->root(), threads);
        ASSERT_FALSE(shown.totals.empty());
        for (std::size_t i = 1; i < shown.totals.size(); ++i) {
            EXPECT_GE(shown.totals[i].first, shown.totals[i - 1].first);
            EXPECT_GE(shown.totals[i].second, shown.totals[i - 1].second);
        }
        EXPECT_EQ(std::to_string(shown.totals.back().first), got.total_files);
        EXPECT_FALSE(shown.files_noted.empty());

        const RunResult quiet = run(unseen, tree->root(), threads);
        EXPECT_TRUE(unseen.totals.empty());
        EXPECT_TRUE(unseen.files_noted.empty());
        EXPECT_EQ(quiet.rows, got.rows);
    }
}

// 32 and 128: what the default chooses for local and network storage.
INSTANTIATE_TEST_SUITE_P(Threads, ThreadedRun, testing::Values(2, 8, 32, 128),
                         [](const auto& info) { return std::to_string(info.param) + "_threads"; });

// The engine itself at every worker count, none (the calling thread alone)
// included, and under a small descriptor limit: the same rows, problems too.
struct EngineRow {
    std::string name;
    std::int64_t files, bytes, problems;
    bool parent;
    bool operator==(const EngineRow&) const = default;
};
void PrintTo(const EngineRow& r, std::ostream* os) {
    *os << '"' << r.name << "\" " << r.files << ' ' << r.bytes << " problems " << r.problems;
}

class EngineRows : public RowWriter {
public:
    void begin_row(const std::string& name, DirIdentity) override { rows.push_back({name, -1, -1, -1, false}); }
    void end_row(const RowSums& sums, bool parent) override {
        rows.back().files = sums.files;
        rows.back().bytes = sums.bytes;
        rows.back().problems = sums.problems.count;
        rows.back().parent = parent;
    }
    std::vector<EngineRow> rows;
};

// As a usage run plans it: fewer threads, and fewer directories held, under
// a small descriptor limit.
std::vector<EngineRow> engine_rows(const std::string& root, int workers, const CountOptions& options) {
    TestHost host;
    CountContext context;
    context.options = options;
    const DescriptorShare share = share_descriptors(std::max(workers, 1));
    context.held_descriptors = share.held;
    if (workers > 0) workers = std::min(workers, share.threads);
    platform::MountBoundary boundary;
    const bool bounded = platform::mount_boundary_of(root, boundary);
    CountRows rows;
    rows.root = make_dir_link(DirRef(), root);
    rows.root->fd = platform::open_directory(root);
    rows.root->fd_users.store(1);
    EngineRows written;
    count_rows(host, rows, bounded ? &boundary : nullptr, context, CountThreads{workers, workers},
               {std::make_shared<RowTallyOutput>(written, context)});
    release_hold(rows.root.get());
    return written.rows;
}

class EngineParity : public ThreadedRun {};

TEST_P(EngineParity, RowsAreTheSameAtEveryWorkerCount) {
    // An unreadable folder, whose problem is the row's whatever the count.
    tree->file("locked/inner/f", 10);
    chmod(tree->path("locked/inner").c_str(), 0);
    PermissionChecksOn checked;
    for (const bool options : {false, true}) {
        CountOptions asked;
        if (options) {
            asked.hard_links_once = true;
            asked.disk_usage = true;
            asked.exclude = {"w1*", "s2"};
        }
        const std::vector<EngineRow> alone = engine_rows(tree->root(), 0, asked);
        ASSERT_GT(alone.size(), 100u);
        const auto locked =
            std::find_if(alone.begin(), alone.end(), [](const EngineRow& r) { return r.name == "locked"; });
        ASSERT_NE(locked, alone.end());
        EXPECT_EQ(locked->problems, 1);
        EXPECT_EQ(engine_rows(tree->root(), GetParam(), asked), alone) << (options ? "with options" : "default");

        // Under `ulimit -n 16`, in a child so that the limit stays there.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const rlimit rl{16, 16};
            if (setrlimit(RLIMIT_NOFILE, &rl) != 0) _exit(3);
            _exit(engine_rows(tree->root(), GetParam(), asked) == alone ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "ulimit -n 16, " << (options ? "with options" : "default");
    }
    chmod(tree->path("locked/inner").c_str(), 0755);
}

INSTANTIATE_TEST_SUITE_P(Workers, EngineParity, testing::Values(0, 1, 2, 15, 64, 128),
                         [](const auto& info) { return std::to_string(info.param) + "_workers"; });

// A root of thousands of subdirectories and of files, more rows than are
// counted ahead of the row written (and, made few, than are ahead of the
// parent row while it waits for the root's whole listing, so that the
// listing runs ahead of the rows), an unreadable one and a mount point among
// them: the rows of the one-thread walk at every thread count, problems too,
// and after a Stop midway the rows before it as they were, in the same order.
class WideRoot : public testing::TestWithParam<std::tuple<int, bool>> {
protected:
    static void SetUpTestSuite() {
        tree = new TempTree;
        for (int i = 0; i < 3000; ++i) {
            const std::string d = "d" + std::to_string(i);
            tree->file(d + "/f", 10 * i + 1);
            if (i % 100 == 0) tree->file(d + "/sub/g", i);
            tree->file("r" + std::to_string(i), i);
        }
        tree->file("own", 5);
        tree->file("locked/f", 10);
        chmod(tree->path("locked").c_str(), 0);
        tree->file("mnt/under", 1024);
        mounted = mount("none", tree->path("mnt").c_str(), "tmpfs", 0, "size=1m") == 0;
        if (mounted) tree->file("mnt/on_tmpfs", 4096);
    }
    static void TearDownTestSuite() {
        if (mounted) umount2(tree->path("mnt").c_str(), MNT_DETACH);
        chmod(tree->path("locked").c_str(), 0755);
        delete tree;
    }
    static TempTree* tree;
    static bool mounted;
};
TempTree* WideRoot::tree = nullptr;
bool WideRoot::mounted = false;

TEST_P(WideRoot, GivesTheOneThreadRowsAndStopsMidwayByItsRules) {
    const auto [workers, few_ahead] = GetParam();
    PermissionChecksOn checked;
    const std::vector<EngineRow> alone = engine_rows(tree->root(), 0, CountOptions{});
    ASSERT_GT(alone.size(), 3000u);
    const auto locked = std::find_if(alone.begin(), alone.end(), [](const EngineRow& r) { return r.name == "locked"; });
    ASSERT_NE(locked, alone.end());
    EXPECT_EQ(locked->problems, 1);
    struct Ahead {
        explicit Ahead(bool few) {
            if (few) set_rows_ahead(16, 64);
        }
        ~Ahead() { set_rows_ahead(0, 0); }
    } ahead(few_ahead);
    EXPECT_EQ(engine_rows(tree->root(), workers, CountOptions{}), alone);

    TestHost full_host;
    const RunResult full = run(full_host, tree->root(), 1);
    for (const int stop_at : {1, 5, 1500, 2900}) {
        TestHost host;
        host.on_pump = [&](int n) {
            if (n == stop_at) host.stop = true;
        };
        const RunResult got = run(host, tree->root(), workers);
        ASSERT_TRUE(host.stop) << "stop at " << stop_at;
        ASSERT_GE(got.rows.size(), 3u);
        const std::size_t written = got.rows.size() - 2;
        ASSERT_LE(written, full.rows.size());
        EXPECT_EQ(got.rows[written].name, kAbortedText);
        EXPECT_EQ(got.rows[written + 1].name, kAbortedText);
        for (std::size_t i = 0; i + 1 < written; ++i) ASSERT_EQ(got.rows[i], full.rows[i]) << "stop at " << stop_at;
        EXPECT_EQ(got.rows[written - 1].name, full.rows[written - 1].name);
        EXPECT_LE(got.rows[written - 1].bytes, full.rows[written - 1].bytes);
    }
}

INSTANTIATE_TEST_SUITE_P(Workers, WideRoot, testing::Combine(testing::Values(2, 15, 64), testing::Bool()),
                         [](const auto& info) {
                             return std::to_string(std::get<0>(info.param)) + "_workers" +
                                    (std::get<1>(info.param) ? "_few_rows_ahead" : "");
                         });

// Rows the root's listing found ahead of their counting come back in the
// order found, whole, across the blocks they fill and while others are
// still being added: the longest names, any byte, examined identities and
// listed ones.
TEST(WaitingRows, GiveBackWhatWasFoundInOrder) {
    auto made = [](int i) {
        RootRow r;
        const std::size_t length = 1 + static_cast<std::size_t>(i * 37) % 255;
        for (std::size_t k = 0; k < length; ++k) {
            const char c = static_cast<char>(1 + (i + k) % 255);
            r.name.push_back(c == '/' ? 'x' : c);
        }
        r.first_entry = i == 0;
        r.directory = i % 7 != 3;
        if (i % 5 == 0) r.id = DirIdentity{static_cast<std::uint64_t>(i % 3), 1000u + i};
        else r.listed_inode = 5000u + i;
        return r;
    };
    WaitingRows waiting;
    int pushed = 0, popped = 0;
    auto take = [&](int n) {
        for (int k = 0; k < n; ++k, ++popped) {
            ASSERT_FALSE(waiting.empty());
            RootRow got;
            std::uint32_t order = 0;
            waiting.pop(got, order);
            const RootRow want = made(popped);
            ASSERT_EQ(got.name, want.name) << popped;
            EXPECT_EQ(order, static_cast<std::uint32_t>(popped * 3)) << popped;
            EXPECT_EQ(got.first_entry, want.first_entry) << popped;
            EXPECT_EQ(got.directory, want.directory) << popped;
            EXPECT_TRUE(got.id == want.id) << popped;
            EXPECT_EQ(got.listed_inode, want.listed_inode) << popped;
        }
    };
    for (int round = 0; round < 4; ++round) {
        for (int k = 0; k < 1500; ++k, ++pushed) waiting.push(made(pushed), static_cast<std::uint32_t>(pushed * 3));
        take(1000);
    }
    take(pushed - popped);
    EXPECT_TRUE(waiting.empty());
    waiting.push(made(0), 0);  // and again once empty
    EXPECT_FALSE(waiting.empty());
}

// Rows far enough apart to share the tally's place for a row not yet
// written, each with directories from several workers: every row keeps its
// own sums, and what comes for a row once written is dropped.
TEST(RowTallies, RowsFarApartKeepTheirOwnSums) {
    CountContext context;
    EngineRows written;
    RowTallyOutput out(written, context);
    std::unique_ptr<WorkerOutput> a = out.begin_worker(), b = out.begin_worker();
    const std::vector<int> rows{0, 1, 8192, 8193, 16384};
    DirKey key = 0;
    auto give = [&](WorkerOutput& w, int row, std::int64_t files, std::int64_t bytes) {
        DirEvent ev;
        ev.key = key++;
        ev.row = row;
        ev.files = files;
        ev.bytes = bytes;
        w.directory(ev);
    };
    for (const int row : rows) give(*a, row, 1, row + 1);
    for (const int row : rows) give(*b, row, 2, 1000);
    for (int row = 0; row <= rows.back(); ++row) {
        out.begin_row(row, "r" + std::to_string(row), DirIdentity{}, false);
        out.end_row(row, false, true);
        if (row == 0) give(*a, 0, 5, 5);  // a worker left behind
    }
    out.finish();
    ASSERT_EQ(written.rows.size(), static_cast<std::size_t>(rows.back() + 1));
    for (int row = 0; row <= rows.back(); ++row) {
        const bool given = std::find(rows.begin(), rows.end(), row) != rows.end();
        const EngineRow& r = written.rows[static_cast<std::size_t>(row)];
        EXPECT_EQ(r.files, given ? 3 : 0) << row;
        EXPECT_EQ(r.bytes, given ? row + 1001 : 0) << row;
    }
}

// A directory listed as one and swapped for a link before it is opened is
// never followed: the link's target is not counted, whatever the timing.
TEST(LinkSwap, ASwappedDirectoryIsNeverFollowed) {
    for (const int threads : {1, 8}) {
        TempTree t;
        for (int i = 0; i < 20; ++i) t.file("elsewhere/big" + std::to_string(i), 1 << 20);
        for (int i = 0; i < 30; ++i) t.file("row/f" + std::to_string(i), 1);
        for (int i = 0; i < 30; ++i) t.file("row/victim/g" + std::to_string(i), 1);
        TestHost host;
        bool swapped = false;
        host.on_pump = [&](int) {
            if (swapped) return;
            swapped = true;
            rename(t.path("row/victim").c_str(), t.path("moved_away").c_str());
            symlink(t.path("elsewhere").c_str(), t.path("row/victim").c_str());
        };
        const RunResult r = run(host, t.root(), threads);
        ASSERT_TRUE(swapped);
        // Swapped away, it is gone as a deleted one is: no problem to tell.
        EXPECT_TRUE(host.problems.empty()) << host.problems.front().first;
        for (const Row& row : r.rows) {
            if (row.name != "row") continue;
            EXPECT_LT(row.bytes, 1 << 20) << threads << " threads";
            EXPECT_LE(Digits_Only_Value(row.files), 61) << threads << " threads";
        }
    }
}

// Opening again from the root, one name at a time, when the parent's
// descriptor was not kept: a link swapped in on the way is refused too.
TEST(LinkSwap, ReopeningFromAnAncestorRefusesALinkOnTheWay) {
    TempTree t;
    t.file("a/b/c/f", 1);
    t.file("elsewhere/b/c/f", 1);
    DirRef root = make_dir_link(DirRef(), t.root());
    root->fd = open(t.root().c_str(), O_RDONLY | O_DIRECTORY);
    root->fd_users.store(1);
    DirRef a = make_dir_link(root, "a");  // closed: holds 0
    DirRef b = make_dir_link(a, "b");
    PendingDir fine(b, "c", DirIdentity{}, OpenFrom::Ancestors);
    const int fd = fine.open();
    EXPECT_GE(fd, 0);
    if (fd >= 0) close(fd);

    rename(t.path("a").c_str(), t.path("a_moved").c_str());
    symlink(t.path("elsewhere").c_str(), t.path("a").c_str());
    PendingDir swapped(b, "c", DirIdentity{}, OpenFrom::Ancestors);
    EXPECT_EQ(swapped.open(), -1);
    EXPECT_TRUE(errno == ELOOP || errno == ENOTDIR) << errno;
    release_hold(root.get());
}

// A host that is stopped from its Nth look at the stop flag, wherever the
// run looks: a stop at a moment that depends on no clock.
class StoppedAtALook : public TestHost {
public:
    explicit StoppedAtALook(int at) : at_(at) {}
    bool stop_flag() const override { return stop || ++looks_ >= at_; }

private:
    int at_;
    mutable int looks_ = 0;
};

// A run at `threads` in a child process allowed `limit` descriptors: true
// when it gives `expected`'s rows and meets no problem.
bool same_rows_with_few_descriptors(const std::string& root, int threads, rlim_t limit, const RunResult& expected) {
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        const rlimit rl{limit, limit};
        if (setrlimit(RLIMIT_NOFILE, &rl) != 0) _exit(3);
        TestHost host;
        const RunResult got = run(host, root, threads);
        _exit(got.rows == expected.rows && host.problems.empty() ? 0 : 1);
    }
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Counting a chain takes time and memory in proportion to its depth; here
// it must simply be exact, on every thread count and under `ulimit -n 16`,
// and a stop on the way down ends the run at once (with threads, the
// calling thread goes down a lone chain itself).
TEST(DeepChain, IsCountedExactlyAndStopsAtOnce) {
    TempTree t;
    t.dir("chain");
    constexpr int kDepth = 4000;  // a 200 KB path
    make_chain(t.path("chain"), kDepth, 3);
    for (const int threads : {1, 2, 8}) {
        TestHost host;
        const RunResult r = run(host, t.root(), threads);
        ASSERT_EQ(r.rows.size(), 2u);
        EXPECT_EQ(r.rows[1].name, "chain");
        EXPECT_EQ(r.rows[1].files, std::to_string(kDepth)) << threads;
        EXPECT_EQ(r.rows[1].bytes, 3 * kDepth) << threads;
        EXPECT_TRUE(host.problems.empty());

        StoppedAtALook stopped(300);
        const RunResult part = run(stopped, t.root(), threads);
        ASSERT_GE(part.rows.size(), 2u);
        EXPECT_EQ(part.rows[1].name, "chain");
        // Every directory is looked at least once: the run went on for no
        // more than a few after the stop.
        EXPECT_LT(Digits_Only_Value(part.rows[1].files), 310) << threads;

        EXPECT_TRUE(same_rows_with_few_descriptors(t.root(), threads, 16, r))
            << "ulimit -n 16, " << threads << " threads";
    }
}

// A root of one row, which the calling thread starts on by itself: the
// files of its large folder and the subdirectories below go to the workers
// as the listing finds them, a chain below too, with the rows of the
// one-thread walk; also where not one worker, or only one, can start, and
// where the folder lists as slowly as a cold one and is split early.
TEST(OneRow, HandsItsWorkToTheWorkersAsItComes) {
    TempTree t;
    for (int i = 0; i < 3000; ++i) t.file("top/f" + std::to_string(i), i);
    for (int i = 0; i < 40; ++i) t.file("top/fan" + std::to_string(i) + "/e/f", 100 + i);
    t.dir("top/chain");
    make_chain(t.path("top/chain"), 300, 5);
    TestHost one;
    const RunResult expected = run(one, t.root(), 1);
    ASSERT_EQ(expected.total_files, "3340");
    for (const bool slow : {false, true})
        for (const int threads : {2, 8})
            for (const int allowed : {-1, 0, 1}) {
                if (allowed >= 0) {
                    starts_allowed = allowed;
                    set_thread_starter(start_while_allowed);
                }
                if (slow) set_slow_listing(std::chrono::nanoseconds(1));
                TestHost many;
                const RunResult got = run(many, t.root(), threads);
                set_thread_starter(nullptr);
                set_slow_listing(std::chrono::nanoseconds(0));
                EXPECT_EQ(got.rows, expected.rows)
                    << threads << " threads, " << allowed << " allowed to start" << (slow ? ", split early" : "");
                EXPECT_EQ(got.total_files, expected.total_files);
                EXPECT_TRUE(many.problems.empty());
            }
}

// A stop in the parent row, or at the very first look at the stop flag after
// it was written (as Ctrl-C lands at any moment), with the root's first
// listed real entry a directory big enough to be counting still: that entry
// gets a row (of zeros) only when it is the search's very first, dot entries
// counted, and no worker outlives the row it counts.
class StopAfterTheParentRowHost : public TestHost {
public:
    const ResultGrid* grid = nullptr;
    bool stop_flag() const override {
        if (grid && !grid->Cell(1, 2).empty()) stopped_after_parent = true;
        return stop || stopped_after_parent;
    }
    mutable bool stopped_after_parent = false;
};

class StopAtTheParentRow : public testing::TestWithParam<std::tuple<int, bool>> {};

TEST_P(StopAtTheParentRow, HandlesOnlyTheSearchsFirstEntry) {
    const auto [threads, after_parent] = GetParam();
    TempTree t;
    t.file("own", 10);
    for (int i = 0; i < 20; ++i) t.dir("d" + std::to_string(i));
    platform::DirSearch search;
    ASSERT_TRUE(search.start(t.root()));
    ASSERT_TRUE(search.next());
    if (search.name() == "own") GTEST_SKIP() << "the one file comes first in this listing";
    const std::string first_dir(search.name());
    const bool very_first = search.first();
    for (int j = 0; j < 5000; ++j) t.file(first_dir + "/f" + std::to_string(j), 1);

    StopAfterTheParentRowHost host;
    host.root = t.root();
    host.choice = kNoSort;
    CountOptions options = TestHost::one_thread();
    options.threads = threads;
    ResultGrid grid;
    UsageAnalysis analysis(grid, host, options);
    if (after_parent) host.grid = &grid;
    else
        host.on_pump = [&](int n) {
            if (n == 1) host.stop = true;
        };
    run_usage_report(analysis);
    ASSERT_TRUE(host.stop_flag());
    const std::vector<Row> rows = data_rows(grid);
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows[0].name, kParentRowName);
    EXPECT_EQ(rows[rows.size() - 1].name, kAbortedText);
    EXPECT_EQ(rows[rows.size() - 2].name, kAbortedText);
    // At most the row in progress when the stop came, never more than full.
    ASSERT_LE(rows.size(), 4u);
    if (rows.size() == 4) {
        EXPECT_EQ(rows[1].name, first_dir);
        EXPECT_LE(rows[1].bytes, 5000);
    }
    if (after_parent || threads == 1) {
        // Stopped before any other row was begun.
        if (very_first) EXPECT_EQ(rows[1], (Row{first_dir, "0 KB", "0", 0, false}));
        else EXPECT_EQ(rows.size(), 3u);
    }
}

INSTANTIATE_TEST_SUITE_P(Moments, StopAtTheParentRow, testing::Combine(testing::Values(1, 4, 15), testing::Bool()),
                         [](const auto& info) {
                             return std::to_string(std::get<0>(info.param)) + "_threads_" +
                                    (std::get<1>(info.param) ? "after_its_end" : "at_the_first_pump");
                         });

// /proc/PID/net and /proc/PID/task/TID/net hold the same directories, inode
// for inode, on one mount: each row is counted on its own, as the one-thread
// walk counts it, whatever the thread count.
TEST(SharedIdentities, RowsAreTheSameAtEveryThreadCount) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        pause();
        _exit(0);
    }
    const std::string root = "/proc/" + std::to_string(child) + "/";
    TestHost a, b, many;
    const RunResult one = run(a, root, 1);
    const RunResult again = run(b, root, 1);
    const RunResult threaded = run(many, root, 8);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    if (one.rows != again.rows) GTEST_SKIP() << "the process's entries changed while counted";
    EXPECT_EQ(threaded.rows, one.rows);
}

// Under a small limit on open descriptors (soft and hard, as `ulimit -n`
// sets them) a tree wider and deeper than the limit is counted exactly, on
// one thread and on several: no directory is lost for want of one.
class FewDescriptors : public testing::TestWithParam<int> {};

TEST_P(FewDescriptors, CountsADeepTreeExactly) {
    TempTree t;
    // 600 chains of 6 below one row, wider than 1024 descriptors can hold
    // open at once, and a 300-deep chain with a side branch at every level.
    for (int i = 0; i < 600; ++i) {
        std::string rel = "wide/c" + std::to_string(i);
        for (int d = 0; d < 6; ++d) rel += "/l";
        t.file(rel + "/f", 1);
    }
    t.dir("deep");
    {
        int fd = open(t.path("deep").c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(fd, 0);
        for (int d = 0; d < 300; ++d) {
            ASSERT_EQ(mkdirat(fd, "side", 0755), 0);
            close(openat(fd, "side/f", O_WRONLY | O_CREAT, 0644));
            ASSERT_EQ(mkdirat(fd, "n", 0755), 0);
            const int next = openat(fd, "n", O_RDONLY | O_DIRECTORY);
            close(fd);
            fd = next;
            ASSERT_GE(fd, 0);
        }
        close(fd);
    }
    TestHost full_host;
    const RunResult full = run(full_host, t.root(), 1);
    ASSERT_EQ(full.total_files, "900");

    const int limit = GetParam();
    for (const int threads : {1, 8}) {
        EXPECT_TRUE(same_rows_with_few_descriptors(t.root(), threads, static_cast<rlim_t>(limit), full))
            << "ulimit -n " << limit << ", " << threads << " threads";
    }
}

INSTANTIATE_TEST_SUITE_P(Limits, FewDescriptors, testing::Values(16, 1024),
                         [](const auto& info) { return "ulimit_n_" + std::to_string(info.param); });

// Under a limit on the address space (ulimit -v) that cannot hold a stack
// and a malloc arena for every thread asked for, the run uses fewer and
// counts everything. The sanitizers map far more than any such limit.

TEST(SmallAddressSpace, CountsWithTheThreadsItHasRoomFor) {
    if (kSanitized) GTEST_SKIP() << "a sanitizer's shadow memory exceeds any address space limit";
    TempTree t;
    for (int i = 0; i < 64; ++i)
        for (int j = 0; j < 200; ++j)
            t.file("r" + std::to_string(i) + "/s" + std::to_string(j % 10) + "/f" + std::to_string(j), 1);
    TestHost full_host;
    const RunResult full = run(full_host, t.root(), 1);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // What is mapped now and 300 MiB more: room for a few threads, not 64.
        long pages = 0;
        if (FILE* f = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
            std::fclose(f);
        }
        const rlim_t mapped = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
        const rlimit rl{mapped + (300u << 20), RLIM_INFINITY};
        if (setrlimit(RLIMIT_AS, &rl) != 0) _exit(3);
        TestHost host;
        const RunResult got = run(host, t.root(), 64);
        _exit(got.rows == full.rows ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
