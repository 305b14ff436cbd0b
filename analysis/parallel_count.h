// The count: one walk for every thread count. With no worker threads the
// calling thread takes one task at a time, breadth first, and pumps per
// file; with workers it hands them the rows and pumps about every 15 ms.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "analysis/count_context.h"
#include "analysis/dir_link.h"
#include "analysis/dir_output.h"
#include "analysis/run_host.h"
#include "platform/dir_search.h"

namespace analysis {

// What one count counts: the parent row (the files directly in `root`),
// a row per subdirectory of `root` as its search gives them, or one row of
// the whole subtree of `start` (a full path), Count_Dir_Tree's.
class NameOrder;

struct CountRows {
    DirRef root;  // open; null when only `start` is counted
    bool parent_row = true;
    bool subdirectory_rows = true;
    std::string start;  // not empty: this directory's subtree is the one row
    // Where the directories of `start`'s row go, by identity, once counted.
    std::unordered_set<DirIdentity, DirIdentityHash>* processed = nullptr;
    // Given the rows' names as the root's listing finds them, when workers
    // count: their order is worked out while they are counted.
    NameOrder* name_order = nullptr;
};

// How many threads count: `workers` beside the calling thread (0: the
// calling thread alone), up to `most_workers` while they wait on the
// storage.
struct CountThreads {
    int workers = 0;
    int most_workers = 0;
};

// The workers a run starts with and may grow to, from its plan (`start`,
// `most`) and the threads the process's limits leave room for (`room`):
// none (the calling thread alone, pumping per file) only when one thread was
// asked for (`fixed`) or no worker fits beside the calling thread; else at
// least one, so that a plan that may grow can, and so that Stop never waits
// on a disk a worker reads, a spinning disk's one reader too.
CountThreads count_threads_for(bool fixed, int start, int most, int room);

// Counts `rows`, handing every directory to `outputs` (the rows' tally
// among them, which writes the rows). Workers that cannot be started leave
// the count to those that did, at worst to the calling thread alone.
void count_rows(RunHost& host, const CountRows& rows, const platform::MountBoundary* boundary, CountContext& context,
                CountThreads threads, std::vector<std::shared_ptr<DirOutput>> outputs);

// How worker threads are started: null for std::thread. Tests give one that
// fails (throws std::system_error) as a thread short of memory does.
using ThreadStarter = std::thread (*)(std::function<void()> body);
void set_thread_starter(ThreadStarter starter);

// How many rows of the root's search are counted ahead of the one written,
// and ahead of the parent row while it waits for the whole search; tests
// make them small so that a root of thousands goes past both. 0: the
// usual.
void set_rows_ahead(std::size_t rows, std::size_t of_parent);

// How long a folder's lister may take over 64 entries before the rest of
// its files go out in chunks ahead of the usual 2048; tests make it tiny
// so that a warm folder is split as a cold one is. 0: the usual.
void set_slow_listing(std::chrono::nanoseconds after);

}  // namespace analysis
