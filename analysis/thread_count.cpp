// How many workers a run uses when none is asked for.
#include <algorithm>

#include "tree_walk.h"

namespace {
// Past this many, measured on the benchmark tree, more threads bring no gain.
constexpr int kMostUseful = 8;
}

int Default_Thread_Count(const platform::MountBoundary* root_boundary) {
    if (root_boundary && platform::On_Rotational_Disk(root_boundary->dev)) return 1;
    return std::clamp(platform::Usable_Cores(), 1, kMostUseful);
}
