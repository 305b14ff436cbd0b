// Stop while a worker is stuck in a file-system call (a FUSE server whose
// one listing never answers): the run returns at once with the rows found
// so far and the aborted rows; the stuck worker is left behind.
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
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

// The report's Ctrl-C with a worker stuck: it prints what it has and ends
// at once. The kernel holds a thread in a FUSE request that was sent until
// the server answers, so the process's exit (130) is told once the server
// goes.
TEST(StuckWorker, TheReportsCtrlCPrintsAndEndsAtOnce) {
    auto fs = std::make_unique<StuckFs>();
    if (!fs->up()) GTEST_SKIP() << "no usable /dev/fuse here";
    TempTree out;
    const std::string printed = out.path("out");
    const pid_t report = fork();
    ASSERT_GE(report, 0);
    if (report == 0) {
        const int fd = open(printed.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || dup2(fd, 1) < 0) _exit(126);
        execl(LARCH_REPORT_BINARY, LARCH_REPORT_BINARY, "-q", "--threads", "4", fs->root().c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    kill(report, SIGINT);
    const Clock::time_point sent = Clock::now();
    bool shown = false;
    while (!shown && Clock::now() - sent < std::chrono::seconds(3)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        shown = out.read("out").find("Total of all Dirs") != std::string::npos;
    }
    EXPECT_TRUE(shown) << "nothing printed after Ctrl-C";
    EXPECT_LT(Clock::now() - sent, std::chrono::seconds(2));
    fs.reset();  // the stuck request fails, and the exit can be told
    int status = 0;
    ASSERT_EQ(waitpid(report, &status, 0), report);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130);
    EXPECT_NE(out.read("out").find("Aborted"), std::string::npos) << out.read("out");
}
