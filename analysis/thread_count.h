// How many worker threads a run uses.
#pragma once

#include "platform/machine.h"

namespace analysis {

// At most `threads`, fewer when the address space is limited (ulimit -v).
int threads_within_address_space(int threads);

// The thread count a run uses when none is asked for: from the storage the
// open root `root_fd` is on (-1: local storage) and the usable cores.
int thread_count_for(platform::StorageKind kind, int cores);
int default_thread_count(int root_fd);
// What a run starts with by default, and the most it may grow to while its
// workers wait on the storage.
struct ThreadPlan {
    int start = 1;
    int most = 1;
};
ThreadPlan thread_plan_for(platform::StorageKind kind, int cores);
ThreadPlan default_thread_plan(int root_fd);

}  // namespace analysis
