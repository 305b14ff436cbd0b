// The pool's growth rule on a fake clock and a fake /proc.
#include <numeric>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/growth_policy.h"
#include "tests/support/case_name.h"

using namespace analysis;

namespace {

class FakeWatch : public GrowthWatch {
public:
    double now() override { return clock; }
    double process_cpu() override { return cpu; }
    bool waits_on_device(int tid) override {
        ++reads;
        return asleep.contains(tid);
    }
    double device_reads() override { return read; }
    double clock = 100, cpu = 5, read = 1e6;
    int reads = 0;
    std::set<int> asleep;
};

constexpr double kCold = 100e6;  // bytes a second a cold run reads

struct GrowthCase {
    const char* what;
    int workers, most;
    double after, cores_busy;  // seconds to the second look, and the cores kept busy meanwhile
    int asleep;                // workers in state D
    bool work_waiting;
    int expected_more;
    double read_rate = 0;  // bytes a second read from storage meanwhile
};
void PrintTo(const GrowthCase& c, std::ostream* os) { *os << c.what; }

class Growth : public testing::TestWithParam<GrowthCase> {};

TEST_P(Growth, FollowsTheWorkersWaitOnTheDevice) {
    const GrowthCase& c = GetParam();
    FakeWatch watch;
    GrowthPolicy policy(watch, 15);
    std::vector<int> tids(static_cast<std::size_t>(c.workers));
    std::iota(tids.begin(), tids.end(), 1000);
    for (int i = 0; i < c.asleep; ++i) watch.asleep.insert(tids[static_cast<std::size_t>(i)]);
    const auto waiting = [&] { return c.work_waiting; };
    EXPECT_EQ(policy.more_workers(tids, c.most, waiting), 0) << "the first look only takes a sample";
    watch.clock += c.after;
    watch.cpu += c.after * c.cores_busy;
    watch.read += c.after * c.read_rate;
    EXPECT_EQ(policy.more_workers(tids, c.most, waiting), c.expected_more);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Growth,
    testing::Values(GrowthCase{"cold: the workers sleep for the device, so it doubles", 32, 128, 0.06, 1.0, 16, true,
                               32, kCold},
                    GrowthCase{"a quarter asleep is enough", 32, 128, 0.06, 2.0, 8, true, 32, kCold},
                    GrowthCase{"other programs hold the cores: runnable, not asleep", 32, 128, 0.06, 1.0, 0, true, 0},
                    GrowthCase{"warm: the cores busy, a quarter asleep", 32, 128, 0.06, 14.0, 8, true, 0},
                    GrowthCase{"cold on a virtual disk: the cores busy in the kernel, half asleep", 32, 128, 0.06, 14.0,
                               16, true, 32, kCold},
                    GrowthCase{"warm: one of two workers naps on a lock, nothing read", 2, 128, 0.06, 2.0, 1, true, 0},
                    GrowthCase{"or while a block or two is read", 2, 128, 0.06, 2.0, 1, true, 0, 5e6},
                    GrowthCase{"nothing waits for a worker", 32, 128, 0.06, 1.0, 32, false, 0},
                    GrowthCase{"too soon after the last look", 32, 128, 0.005, 0.0, 32, true, 0},
                    GrowthCase{"never past the most", 100, 128, 0.06, 1.0, 100, true, 28, kCold},
                    GrowthCase{"at the most already", 128, 128, 0.06, 1.0, 128, true, 0},
                    GrowthCase{"a core and a half busy of fifteen is waiting", 32, 128, 0.06, 1.5, 32, true, 32, kCold},
                    GrowthCase{"cold in one large folder: the cores spin on its lock, none asleep, the storage read",
                               15, 128, 0.01, 14.0, 0, true, 15, 110e6},
                    GrowthCase{"the reads alone go to four workers a core", 40, 128, 0.06, 14.0, 0, true, 20, 300e6},
                    GrowthCase{"and no further", 60, 128, 0.06, 14.0, 0, true, 0, 300e6},
                    GrowthCase{"a warm run with a few reads", 15, 128, 0.06, 14.0, 0, true, 0, 1e6},
                    GrowthCase{"read fast, but nothing waits for a worker", 15, 128, 0.06, 14.0, 0, false, 0, 300e6},
                    GrowthCase{"read fast, at the most already", 128, 128, 0.06, 14.0, 0, true, 0, 300e6}),
    NameByWhat());

// A virtual disk's cold reads keep the cores busy in the kernel: on two
// busy cores, workers mostly asleep for the device still double, and a
// quarter asleep does not.
TEST(Growth, TwoBusyCoresGrowOnlyWhileMostWorkersSleepForTheDevice) {
    for (const auto& [asleep, more] : {std::pair{16, 32}, std::pair{8, 0}}) {
        FakeWatch watch;
        GrowthPolicy policy(watch, 2);
        std::vector<int> tids(32);
        std::iota(tids.begin(), tids.end(), 1);
        watch.asleep.insert(tids.begin(), tids.begin() + asleep);
        const auto waiting = [] { return true; };
        policy.more_workers(tids, 128, waiting);
        watch.clock += 0.06;
        watch.cpu += 0.06 * 1.9;
        watch.read += 0.06 * kCold;
        EXPECT_EQ(policy.more_workers(tids, 128, waiting), more) << asleep << " of 32 asleep";
    }
}

// A cold run's start is where the pool has most to gain: the first looks
// come every 10 ms from the run's start, so two workers caught asleep while
// the storage is read double at once; then every 50 ms.
TEST(Growth, LooksOftenWhileTheRunIsYoung) {
    FakeWatch watch;
    GrowthPolicy policy(watch, 2);
    const std::vector<int> tids = {1, 2};
    watch.asleep.insert(1);
    const auto waiting = [] { return true; };
    policy.start();
    for (int look = 0; look < GrowthPolicy::kQuickLooks; ++look) {
        EXPECT_DOUBLE_EQ(policy.look_every(), GrowthPolicy::kQuickLook);
        watch.clock += GrowthPolicy::kQuickLook * 1.01;
        watch.cpu += GrowthPolicy::kQuickLook;
        watch.read += GrowthPolicy::kQuickLook * kCold;
        EXPECT_EQ(policy.more_workers(tids, 128, waiting), 2) << "look " << look;
    }
    EXPECT_DOUBLE_EQ(policy.look_every(), GrowthPolicy::kLook);
    watch.clock += GrowthPolicy::kQuickLook * 1.01;
    EXPECT_EQ(policy.more_workers(tids, 128, waiting), 0) << "the quick looks are over";
    watch.clock += GrowthPolicy::kLook;
    watch.read += GrowthPolicy::kLook * kCold;
    EXPECT_EQ(policy.more_workers(tids, 128, waiting), 2);
}

// Where the storage's reads are not charged to the process, workers asleep
// on two looks running are waiting on it; asleep at looks apart, or with
// nothing waiting between, they napped on a lock.
TEST(Growth, AsleepWithoutReadsGrowsOnTwoLooksRunning) {
    FakeWatch watch;
    GrowthPolicy policy(watch, 2);
    const std::vector<int> tids = {1, 2};
    bool work = true;
    const auto waiting = [&] { return work; };
    policy.start();
    const auto look = [&](bool asleep) {
        if (asleep) watch.asleep.insert(1);
        else watch.asleep.clear();
        watch.clock += GrowthPolicy::kQuickLook * 1.01;
        watch.cpu += GrowthPolicy::kQuickLook;
        return policy.more_workers(tids, 128, waiting);
    };
    EXPECT_EQ(look(true), 0);
    EXPECT_EQ(look(false), 0);
    EXPECT_EQ(look(true), 0) << "asleep at two looks apart";
    work = false;
    EXPECT_EQ(look(true), 0);
    work = true;
    EXPECT_EQ(look(true), 0) << "nothing waited for a worker at the look between";
    EXPECT_EQ(look(true), 2);
    EXPECT_EQ(look(true), 2) << "and on while it lasts";
}

// A look reads a few threads' states, not every worker's: 100 cold workers
// cost eight reads of /proc, and still double.
TEST(Growth, ReadsAFewStatesALook) {
    FakeWatch watch;
    GrowthPolicy policy(watch, 15);
    std::vector<int> tids(60);
    std::iota(tids.begin(), tids.end(), 1);
    watch.asleep.insert(tids.begin(), tids.begin() + 20);
    const auto waiting = [] { return true; };
    policy.more_workers(tids, 128, waiting);
    watch.clock += 0.06;
    watch.cpu += 0.06;
    watch.read += 0.06 * kCold;
    EXPECT_EQ(policy.more_workers(tids, 128, waiting), 60);
    EXPECT_LE(watch.reads, GrowthPolicy::kMostSampled);
}

}  // namespace
