#include "analysis/growth_policy.h"

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>

#include "platform/machine.h"

namespace analysis {

namespace {

class SystemWatch : public GrowthWatch {
public:
    double now() override {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
    double process_cpu() override {
        timespec ts{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
        return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
    }
    bool waits_on_device(int tid) override { return platform::thread_waits_on_device(tid); }
    double device_reads() override {
        rusage use{};
        if (getrusage(RUSAGE_SELF, &use) != 0) return 0;
        return static_cast<double>(use.ru_inblock) * 512;  // Linux counts 512-byte blocks
    }
};

}  // namespace

GrowthWatch& system_growth_watch() {
    static SystemWatch watch;
    return watch;
}

void GrowthPolicy::start() {
    sampled_ = true;
    sampled_at_ = watch_.now();
    sampled_cpu_ = watch_.process_cpu();
    sampled_reads_ = watch_.device_reads();
}

int GrowthPolicy::more_workers(std::span<const int> tids, int most, const std::function<bool()>& work_waiting) {
    const int workers = static_cast<int>(tids.size());
    if (workers == 0 || workers >= most) return 0;
    const double now = watch_.now();
    const double cpu = watch_.process_cpu();
    const double reads = watch_.device_reads();
    if (!sampled_) {
        sampled_ = true;
        sampled_at_ = now;
        sampled_cpu_ = cpu;
        sampled_reads_ = reads;
        return 0;
    }
    const double wall = now - sampled_at_;
    if (wall < look_every()) return 0;
    ++looks_;
    const double busy = (cpu - sampled_cpu_) / wall;  // cores kept busy
    const double read_rate = (reads - sampled_reads_) / wall;
    sampled_at_ = now;
    sampled_cpu_ = cpu;
    sampled_reads_ = reads;
    if (!work_waiting()) {
        waited_before_ = false;
        return 0;
    }
    const bool reading = read_rate >= kGrowingReads;
    // A few threads' states tell as well as all of them, at a few reads a
    // look: a stride over the workers, starting one further each look.
    const int sampled = std::min(workers, kMostSampled);
    const int stride = workers / sampled;
    int asleep = 0;
    for (int i = 0; i < sampled; ++i) {
        const int tid = tids[static_cast<std::size_t>((offset_ + i * stride) % workers)];
        if (tid && watch_.waits_on_device(tid)) ++asleep;
    }
    offset_ = (offset_ + 1) % workers;
    // Half of them asleep for the device: it takes more at once, even with
    // the cores busy (a virtual disk's cold reads keep them busy in the
    // kernel). A quarter: only while the cores have room.
    const bool device_bound = 2 * asleep >= sampled;
    const bool cores_spare = busy < 0.9 * std::min(workers, cores_);
    const bool waiting = device_bound || (cores_spare && 4 * asleep >= sampled);
    // A thread asleep on a lock in the kernel shows the same state: a warm
    // run's few such naps, or the odd block read, are told from a cold run
    // by the reads, or where a file system's reads are not the process's
    // own, by the waiting lasting from one look to the next.
    const bool lasting = waited_before_;
    waited_before_ = waiting;
    if (waiting && (reading || lasting)) return std::min(workers, most - workers);
    if (reading && workers < kReadingPerCore * cores_)
        return std::min({workers, most - workers, kReadingPerCore * cores_ - workers});
    return 0;
}

}  // namespace analysis
