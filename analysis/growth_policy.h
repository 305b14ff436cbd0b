// When the pool of workers grows while it runs: while the workers mostly
// wait on the storage. What it looks at (the clock, the process's CPU time,
// a thread's state in /proc) comes through GrowthWatch, so that a test can
// give its own.
#pragma once

#include <functional>
#include <span>

namespace analysis {

class GrowthWatch {
public:
    virtual ~GrowthWatch() = default;
    virtual double now() = 0;                   // seconds, steady
    virtual double process_cpu() = 0;           // CPU seconds the process has used
    virtual bool waits_on_device(int tid) = 0;  // asleep in the kernel for the device (state D)
    virtual double device_reads() = 0;          // bytes the process has had read from storage
};

// The machine's own: the steady clock, CLOCK_PROCESS_CPUTIME_ID,
// /proc/self/task/TID/stat and getrusage's blocks read.
GrowthWatch& system_growth_watch();

// Every 50 ms, and every 10 ms for the run's first looks, while directories
// wait for a worker: when the storage was read at kGrowingReads or more
// since the last look (up to kReadingPerCore workers a core), or half the
// workers sleep for the device, or a quarter do and the workers keep fewer
// than nine tenths of the cores they could busy, the pool doubles. Cold
// reads of a folder of a million files keep the workers runnable, spinning
// on the folder's lock between reads, and still go faster with more of
// them. Asleep counts while the storage is read that fast, or on two looks
// running: a warm run's workers nap on the kernel's locks now and then in
// the same state, and one look at two workers on two cores caught one. The
// states read are those of at most kMostSampled workers a look, so that a
// cold run of 128 threads does not spend its time reading /proc. Warm, the
// workers are runnable, and more threads than cores would only cost; cores
// taken by other programs leave them runnable too.
class GrowthPolicy {
public:
    GrowthPolicy(GrowthWatch& watch, int cores) : watch_(watch), cores_(cores) {}

    // The run's start, which the first look compares with; without it the
    // first look only takes the sample.
    void start();
    // Workers to add now, beside the `tids` running, within `most`.
    int more_workers(std::span<const int> tids, int most, const std::function<bool()>& work_waiting);
    // Seconds from one look to the next.
    double look_every() const { return looks_ < kQuickLooks ? kQuickLook : kLook; }

    static constexpr double kLook = 0.05;  // seconds between two looks
    // A cold run on two cores took over half a second to catch its two
    // workers asleep at 50 ms a look, and all cores from 15 to 120 spent
    // 0.2 s of a 0.45 s run growing; a look costs a few reads of /proc.
    static constexpr double kQuickLook = 0.01;
    static constexpr int kQuickLooks = 10;
    static constexpr int kMostSampled = 8;  // threads' states read at one look
    // Bytes a second: a cold count reads 100-600 MB/s; a warm one, nothing.
    static constexpr double kGrowingReads = 32.0 * 1024 * 1024;
    // Two cores with 128 cold workers went a quarter slower than with 32.
    static constexpr int kReadingPerCore = 4;

private:
    GrowthWatch& watch_;
    const int cores_;
    bool sampled_ = false;
    double sampled_at_ = 0, sampled_cpu_ = 0, sampled_reads_ = 0;
    int offset_ = 0;  // where the next look's stride starts
    int looks_ = 0;
    bool waited_before_ = false;  // the last look found the workers waiting
};

}  // namespace analysis
