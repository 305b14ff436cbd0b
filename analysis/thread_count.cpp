// How many workers a run uses when none is asked for.
#include <algorithm>

#include "tree_walk.h"

namespace {
// Measured on the benchmark tree (15 cores): a warm cache gains up to the
// cores, a cold one up to about 32 threads and no further.
constexpr int kMostUseful = 32;
}

int Default_Thread_Count(const platform::MountBoundary* root_boundary) {
    if (root_boundary && platform::On_Rotational_Disk(root_boundary->dev)) return 1;
    return std::clamp(platform::Usable_Cores(), 1, kMostUseful);
}
