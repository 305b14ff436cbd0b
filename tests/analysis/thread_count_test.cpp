// The default thread count from the machine's facts, on a /sys and /proc
// laid out in a temporary folder: what each kind of storage is taken for,
// and how many threads it gets.
#include <sys/sysmacros.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "analysis/parallel_count.h"
#include "analysis/thread_count.h"
#include "tests/support/temp_tree.h"

using namespace analysis;
using platform::StorageKind;

namespace {

constexpr std::int64_t kExt4 = 0xEF53;
constexpr std::int64_t kNfs = 0x6969;
constexpr std::int64_t kFuse = 0x65735546;
constexpr std::int64_t kCifs = 0xFF534D42;

const char* const kPlainFlags = "processor\t: 0\nflags\t\t: fpu vme de pse tsc msr sse sse2\n\n";
const char* const kGuestFlags = "processor\t: 0\nflags\t\t: fpu vme de pse tsc msr sse sse2 hypervisor lahf_lm\n\n";

struct Machine {
    const char* what;
    unsigned major, minor;   // the device the file system is on
    const char* rotational;  // null: no queue (no block device of its own)
    const char* driver;      // the device's driver, null for none
    const char* vendor;
    const char* model;
    bool partition;  // the file system is on the disk's first partition
    const char* cpuinfo;
    std::int64_t fs_type;
    int cores;
    StorageKind kind;
    int threads;
};
void PrintTo(const Machine& m, std::ostream* os) { *os << m.what; }

class ThreadCountTest : public testing::TestWithParam<Machine> {};

// The device's folder as the kernel lays it out, /sys/dev/block/M:m a link
// to it; a partition is a folder of its disk.
void lay_out(const TempTree& t, const Machine& m) {
    const std::string disk = "sys/devices/pci0000:00/disk" + std::to_string(m.major);
    const std::string dev = std::to_string(m.major) + ":" + std::to_string(m.minor);
    if (m.rotational) {
        t.write(disk + "/queue/rotational", std::string(m.rotational) + "\n");
        if (m.driver) {
            t.dir("sys/bus/drivers/" + std::string(m.driver));
            t.dir(disk + "/device");
            t.symlink(disk + "/device/driver", "../../../../bus/drivers/" + std::string(m.driver));
        }
        if (m.vendor) t.write(disk + "/device/vendor", std::string(m.vendor) + "\n");
        if (m.model) t.write(disk + "/device/model", std::string(m.model) + "\n");
        std::string target = "../../devices/pci0000:00/disk" + std::to_string(m.major);
        if (m.partition) {
            t.write(disk + "/part1/partition", "1\n");
            target += "/part1";
        }
        t.dir("sys/dev/block");
        t.symlink("sys/dev/block/" + dev, target);
    }
    t.write("proc/cpuinfo", m.cpuinfo);
}

TEST_P(ThreadCountTest, StorageGetsItsCount) {
    const Machine& m = GetParam();
    TempTree t;
    lay_out(t, m);
    const std::string root = t.root().substr(0, t.root().size() - 1);
    const StorageKind kind = platform::storage_kind(makedev(m.major, m.minor), m.fs_type, root);
    EXPECT_EQ(kind, m.kind);
    EXPECT_EQ(thread_count_for(kind, m.cores), m.threads);
    // Only local storage other than a spinning disk grows while its workers
    // wait, to 128 at most (a cold disk is kept busiest there).
    const ThreadPlan plan = thread_plan_for(kind, m.cores);
    EXPECT_EQ(plan.start, m.threads);
    EXPECT_EQ(plan.most, kind == StorageKind::Local ? std::max(m.threads, 128) : m.threads);
}

INSTANTIATE_TEST_SUITE_P(Machines, ThreadCountTest,
                         testing::Values(
                             // A spinning disk of a real machine keeps one thread, partition or not.
                             Machine{"rotational SATA disk", 8, 0, "1", "sd", "ATA", "WDC WD40EFRX-68N", false,
                                     kPlainFlags, kExt4, 15, StorageKind::SpinningDisk, 1},
                             Machine{"its partition", 8, 1, "1", "sd", "ATA", "WDC WD40EFRX-68N", true, kPlainFlags,
                                     kExt4, 15, StorageKind::SpinningDisk, 1},
                             // Virtual disks say they are rotational whatever is below them.
                             Machine{"rotational virtio disk", 254, 0, "1", "virtio_blk", nullptr, nullptr, false,
                                     kPlainFlags, kExt4, 15, StorageKind::Local, 15},
                             Machine{"QEMU's emulated SCSI disk", 8, 0, "1", "sd", "QEMU", "QEMU HARDDISK", false,
                                     kPlainFlags, kExt4, 2, StorageKind::Local, 2},
                             Machine{"a disk under a hypervisor", 8, 0, "1", "sd", "ATA", "ST2000DM008", false,
                                     kGuestFlags, kExt4, 4, StorageKind::Local, 4},
                             // Solid state: the cores, at most 128; the pool grows while its workers wait.
                             Machine{"NVMe", 259, 0, "0", "nvme", nullptr, "Samsung SSD 980", false, kPlainFlags, kExt4,
                                     15, StorageKind::Local, 15},
                             Machine{"NVMe, many cores", 259, 0, "0", "nvme", nullptr, "Samsung SSD 980", false,
                                     kPlainFlags, kExt4, 96, StorageKind::Local, 96},
                             Machine{"NVMe, more cores than help", 259, 0, "0", "nvme", nullptr, "Samsung SSD 980",
                                     false, kPlainFlags, kExt4, 512, StorageKind::Local, 128},
                             Machine{"no block device (tmpfs)", 0, 40, nullptr, nullptr, nullptr, nullptr, false,
                                     kPlainFlags, 0x01021994, 15, StorageKind::Local, 15},
                             // Network and user-space file systems: every call waits on a server.
                             Machine{"NFS", 0, 52, nullptr, nullptr, nullptr, nullptr, false, kPlainFlags, kNfs, 15,
                                     StorageKind::Remote, 128},
                             Machine{"CIFS, 2 cores", 0, 53, nullptr, nullptr, nullptr, nullptr, false, kPlainFlags,
                                     kCifs, 2, StorageKind::Remote, 128},
                             Machine{"FUSE over a spinning disk's device number", 8, 0, "1", "sd", "ATA",
                                     "WDC WD40EFRX-68N", false, kPlainFlags, kFuse, 15, StorageKind::Remote, 128}));

}  // namespace

namespace {

struct StartCase {
    const char* what;
    bool fixed;
    int start, most, room;
    int workers, most_workers;  // none: the calling thread alone
};

class CountThreadsFor : public testing::TestWithParam<StartCase> {};

// Only --threads 1, or no room for a second thread, counts on the calling
// thread: a spinning disk's one reader is a worker, so Stop never waits on it.
TEST_P(CountThreadsFor, TheCallingThreadAloneOnlyWhenAskedOrForced) {
    const StartCase& c = GetParam();
    const analysis::CountThreads t = analysis::count_threads_for(c.fixed, c.start, c.most, c.room);
    EXPECT_EQ(t.workers, c.workers);
    EXPECT_EQ(t.most_workers, c.most_workers);
}

INSTANTIATE_TEST_SUITE_P(Plans, CountThreadsFor,
                         testing::Values(StartCase{"threads_1_asked", true, 1, 1, 1, 0, 0},
                                         StartCase{"spinning_disk", false, 1, 1, 2, 1, 1},
                                         StartCase{"one_core_that_may_grow", false, 1, 128, 128, 1, 128},
                                         StartCase{"no_room_for_a_worker", false, 1, 1, 1, 0, 0},
                                         StartCase{"cores", false, 15, 128, 128, 15, 128},
                                         StartCase{"limits_leave_room_for_fewer", false, 15, 128, 6, 6, 6},
                                         StartCase{"threads_8_asked", true, 8, 8, 8, 8, 8}),
                         [](const testing::TestParamInfo<StartCase>& info) { return std::string(info.param.what); });

}  // namespace
