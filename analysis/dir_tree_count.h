// The one-thread walk: Count_Dir_Tree, breadth first through its pending
// list, and the pieces of a usage run it counts on the calling thread.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <unordered_set>

#include "analysis/count_context.h"
#include "analysis/count_options.h"
#include "analysis/dir_link.h"
#include "analysis/row_tally.h"
#include "analysis/run_host.h"
#include "platform/dir_search.h"

namespace analysis {

// The one-thread walk's directories waiting to be counted (taken from the
// front, appended at the back) and those already counted by the current
// call, known by identity. The worker threads keep their own.
struct DirLists {
    std::deque<PendingDir> pending;
    std::unordered_set<DirIdentity, DirIdentityHash> processed;

    void clear_pending() { pending.clear(); }
    void clear_processed() { processed.clear(); }
};

// Counts the files directly in `directory`, or in its whole subtree, and their
// bytes / 1024. The walk is breadth first through `lists` (emptied first),
// never follows a link and never leaves `boundary` (the directory's own mount
// when null); a `directory` that is not on `boundary` counts nothing.
void Count_Dir_Tree(RunHost& host, DirLists& lists, const std::string& directory, std::int64_t& file_count,
                    std::int64_t& size_kb, bool whole_subtree, const platform::MountBoundary* boundary = nullptr,
                    const CountOptions& options = {});

// The pieces of a usage run over an open root (`root` holds its descriptor
// for the run). Counts files directly in the root, or the whole subtree of
// one of its subdirectories, on the calling thread.
void count_own_files(RunHost& host, DirLists& lists, const DirRef& root, RowSums& sums, CountContext& context);
void count_subdirectory(RunHost& host, DirLists& lists, PendingDir subdir, RowSums& sums,
                        const platform::MountBoundary* boundary, CountContext& context);

}  // namespace analysis
