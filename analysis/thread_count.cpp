// How many workers a run uses when none is asked for.
#include "analysis/thread_count.h"

#include <algorithm>
#include <cstdint>

#include "platform/process_limits.h"

namespace analysis {

namespace {
// Measured on the benchmark tree (docs/architecture.md): warm, the cores are
// the fastest count and every thread past them costs; cold, the disk is kept
// busy from about 64 on, whatever the cores, which the pool reaches by
// growing while its workers wait.
constexpr int kLocalMost = 128;
// Over the network every call waits a round trip: it takes that many calls
// in flight to fill the time.
constexpr int kRemote = 128;
}  // namespace

int thread_count_for(platform::StorageKind kind, int cores) {
    switch (kind) {
    case platform::StorageKind::SpinningDisk: return 1;
    case platform::StorageKind::Remote: return kRemote;
    case platform::StorageKind::Local: break;
    }
    return std::clamp(cores, 1, kLocalMost);
}

int threads_within_address_space(int threads) {
    const std::int64_t left = platform::address_space_left();
    if (left == INT64_MAX) return threads;
    // A thread maps its stack and, on its first allocation, a malloc arena
    // of 64 MiB; some room stays for the rest of the run.
    constexpr std::int64_t kPerThread = 72ll << 20;
    constexpr std::int64_t kAside = 64ll << 20;
    return static_cast<int>(std::clamp<std::int64_t>((left - kAside) / kPerThread, 1, std::max(threads, 1)));
}

ThreadPlan thread_plan_for(platform::StorageKind kind, int cores) {
    const int start = thread_count_for(kind, cores);
    return {start, kind == platform::StorageKind::Local ? std::max(start, kLocalMost) : start};
}

ThreadPlan default_thread_plan(int root_fd) {
    const platform::StorageKind kind = root_fd >= 0 ? platform::storage_kind_at(root_fd) : platform::StorageKind::Local;
    return thread_plan_for(kind, platform::usable_cores());
}

int default_thread_count(int root_fd) { return default_thread_plan(root_fd).start; }

}  // namespace analysis
