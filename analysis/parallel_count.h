// The rows of a usage run counted on worker threads.
#pragma once

#include <functional>
#include <thread>

#include "analysis/count_context.h"
#include "analysis/dir_link.h"
#include "analysis/row_tally.h"
#include "analysis/run_host.h"
#include "platform/dir_search.h"

namespace analysis {

// The parent row and the subdirectory rows of a run, counted on `threads`
// worker threads (those that could be started) while the calling thread
// writes the rows and pumps. False, with nothing written, when not one
// worker could be started.
bool count_rows_in_parallel(RunHost& host, const DirRef& root, const platform::MountBoundary* boundary,
                            CountContext& context, int threads, RowWriter& writer);

// How worker threads are started: null for std::thread. Tests give one that
// fails (throws std::system_error) as a thread short of memory does.
using ThreadStarter = std::thread (*)(std::function<void()> body);
void set_thread_starter(ThreadStarter starter);

}  // namespace analysis
