// Stop while a worker is stuck in a file-system call (a FUSE server whose
// one listing never answers): the run returns at once with the rows found
// so far and the aborted rows; the stuck worker is left behind.
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "analysis/grid_texts.h"
#include "analysis/usage_analysis.h"
#include "analysis/usage_run.h"
#include "tests/analysis/test_host.h"
#include "tests/support/temp_tree.h"

using namespace analysis;
using Clock = std::chrono::steady_clock;

namespace {

class StuckFs {
public:
    StuckFs() {
        if (access("/dev/fuse", R_OK | W_OK) != 0) return;
        server_ = fork();
        if (server_ == 0) {
            execl(STUCK_FS, STUCK_FS, mount_.root().c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        struct stat st {};
        for (int i = 0; i < 300 && !up_; ++i) {
            up_ = stat(mount_.path("ok").c_str(), &st) == 0;
            if (!up_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~StuckFs() {
        if (server_ > 0) {
            kill(server_, SIGKILL);
            waitpid(server_, nullptr, 0);
        }
        umount2(mount_.root().c_str(), MNT_DETACH);
    }
    bool up() const { return up_; }
    std::string root() const { return mount_.root(); }

private:
    TempTree mount_;
    pid_t server_ = -1;
    bool up_ = false;
};

}  // namespace

TEST(StuckWorker, StopReturnsAtOnceWithTheRowsSoFar) {
    StuckFs fs;
    if (!fs.up()) GTEST_SKIP() << "no usable /dev/fuse here";
    TestHost host;
    host.root = fs.root();
    host.choice = SortChoice{false, false, false, true};
    const Clock::time_point start = Clock::now();
    Clock::time_point stopped_at{};
    host.on_pump = [&](int) {
        if (host.stop || Clock::now() - start < std::chrono::milliseconds(300)) return;
        host.stop = true;
        stopped_at = Clock::now();
    };
    CountOptions options;
    options.threads = 4;
    ResultGrid grid;
    UsageAnalysis analysis(grid, host, options);
    run_usage_report(analysis);
    ASSERT_TRUE(host.stop);
    EXPECT_LT(Clock::now() - stopped_at, std::chrono::seconds(2));
    // The parent row's file, whatever rows came before the stuck one, then
    // the stuck row as it stands and the two aborted rows.
    EXPECT_EQ(grid.Cell(0, 2), kParentRowName);
    EXPECT_EQ(grid.Cell(2, 2), "1");
    const int last = grid.RowCount() - 1;
    EXPECT_EQ(grid.Cell(0, last), kAbortedText);
    EXPECT_EQ(grid.Cell(0, last - 1), kAbortedText);
    bool stuck_row = false;
    for (int r = 3; r < last - 1; ++r) stuck_row = stuck_row || grid.Cell(0, r) == "stuck";
    EXPECT_TRUE(stuck_row);
}
