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
};

// The machine's own: the steady clock, CLOCK_PROCESS_CPUTIME_ID and
// /proc/self/task/TID/stat.
GrowthWatch& system_growth_watch();

// Every 50 ms, while directories wait for a worker: when half the workers
// sleep for the device, or a quarter do and the workers keep fewer than nine
// tenths of the cores they could busy, the pool doubles. The states read are
// those of at most kMostSampled workers a look, so that a cold run of 128
// threads does not spend its time reading /proc. Warm, the workers are
// runnable, never asleep for the device, and more threads than cores would
// only cost; cores taken by other programs leave them runnable too.
class GrowthPolicy {
public:
    GrowthPolicy(GrowthWatch& watch, int cores) : watch_(watch), cores_(cores) {}

    // Workers to add now, beside the `tids` running, within `most`.
    int more_workers(std::span<const int> tids, int most, const std::function<bool()>& work_waiting);

    static constexpr double kLook = 0.05;   // seconds between two looks
    static constexpr int kMostSampled = 8;  // threads' states read at one look

private:
    GrowthWatch& watch_;
    const int cores_;
    bool sampled_ = false;
    double sampled_at_ = 0, sampled_cpu_ = 0;
    int offset_ = 0;  // where the next look's stride starts
};

}  // namespace analysis
