// How many workers a run uses when none is asked for.
#include <algorithm>
#include <cstdint>

#include "analysis/tree_walk.h"

namespace analysis {

namespace {
// Measured on the benchmark tree (15 cores): a warm cache gains up to the
// cores, a cold one up to about 32 threads and no further.
constexpr int kMostUseful = 32;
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

int default_thread_count(const platform::MountBoundary* root_boundary) {
    if (root_boundary && platform::on_rotational_disk(root_boundary->dev)) return 1;
    return std::clamp(platform::usable_cores(), 1, kMostUseful);
}

}  // namespace analysis
