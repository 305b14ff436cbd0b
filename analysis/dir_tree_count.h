// Count_Dir_Tree, the system's own entry point: the count's one walk on the
// calling thread alone, breadth first, pumping per file.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <unordered_set>

#include "analysis/count_context.h"
#include "analysis/count_options.h"
#include "analysis/dir_link.h"
#include "analysis/run_host.h"
#include "platform/dir_search.h"

namespace analysis {

// Count_Dir_Tree's lists: its directories waiting (none once it returns)
// and those it counted, known by identity.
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

}  // namespace analysis
