// How many workers a run uses when none is asked for.
#include <algorithm>

#include "analysis/tree_walk.h"

namespace analysis {

namespace {
// Measured on the benchmark tree (15 cores): a warm cache gains up to the
// cores, a cold one up to about 32 threads and no further.
constexpr int kMostUseful = 32;
}

int default_thread_count(const platform::MountBoundary* root_boundary) {
    if (root_boundary && platform::on_rotational_disk(root_boundary->dev)) return 1;
    return std::clamp(platform::usable_cores(), 1, kMostUseful);
}

}  // namespace analysis
