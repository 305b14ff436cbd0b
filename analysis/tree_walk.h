// The listing of one directory, shared by the one-thread walk and the
// workers: each entry is judged once, files go to the sink with their
// facts, subdirectories go to it as pending directories that can be opened
// from this one's descriptor.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>

#include "analysis/count_options.h"
#include "analysis/dir_link.h"
#include "analysis/run_host.h"
#include "platform/dir_search.h"
#include "platform/machine.h"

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

// True when an entry of this name is left out by the options.
bool is_excluded(const CountOptions& options, std::string_view name);

struct WalkSettings {
    CountOptions options;
    platform::EntryWanted wanted;
    const platform::MountBoundary* boundary = nullptr;  // null: no mount test
    bool whole_subtree = true;
    FdBudget* budget = nullptr;
    // Once `budget` is spent, a listing may still keep its descriptor from
    // this one, its children then listed next (depth first), so that a deep
    // tree is not reopened from far above for each of its directories.
    FdBudget* spare = nullptr;
};

// Lists `link`'s directory, reading it through `read_fd` (link->fd when -1).
// The sink gives: bool stopped(), void file(const DirRef&, std::string_view,
// const platform::EntryFacts&), void subdir(PendingDir&&, bool depth_first)
// and void problem(const DirRef&, std::string_view name, int error).
template <class Sink>
void list_directory(platform::DirSearch& search, const DirRef& link, const WalkSettings& w, Sink& sink,
                    int read_fd = -1) {
    search.attach(read_fd >= 0 ? read_fd : link->fd);
    const platform::MountBoundary* boundary = w.whole_subtree ? w.boundary : nullptr;
    int keep = -1;  // whether children open from this descriptor: decided at the first
    while (search.next()) {
        // The search's first entry is handled whatever a stop says.
        if (!search.first() && sink.stopped()) break;
        const std::string_view name = search.name();
        if (is_excluded(w.options, name)) continue;
        // A sink may examine entries elsewhere (the workers share a large
        // folder's).
        if constexpr (requires { sink.hand_out(link, search); }) {
            if (sink.hand_out(link, search)) continue;
        }
        platform::EntryFacts facts;
        switch (search.classify(boundary, w.wanted, facts)) {
        case platform::EntryKind::File:
            if (facts.error) sink.problem(link, name, facts.error);
            sink.file(link, name, facts);
            break;
        case platform::EntryKind::Directory:
            if (!w.whole_subtree) break;
            if (keep < 0) {
                keep = 0;
                if (w.budget && w.budget->try_take()) {
                    keep = 1;
                    link->budget = w.budget;
                } else if (w.spare && w.spare->try_take()) {
                    keep = 2;
                    link->budget = w.spare;
                }
            }
            sink.subdir(PendingDir(link, std::string(name), DirIdentity{facts.dev, facts.inode}, keep > 0), keep == 2);
            break;
        case platform::EntryKind::OtherMount:
        case platform::EntryKind::Vanished: break;
        }
    }
    if (search.error()) sink.problem(link, {}, search.error());
    search.attach(-1);
}

// Lists the files directly in the run's root, read through a descriptor of
// their own so that the root's stays as it is for the rows opened from it.
template <class Sink>
void list_own_files(platform::DirSearch& search, const DirRef& root, const WalkSettings& w, Sink& sink) {
    const int fd = openat(root->fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT) sink.problem(root, {}, errno);
        return;
    }
    list_directory(search, root, w, sink, fd);
    close(fd);
}

// How a directory that failed to open with `error` is taken: gone (deleted,
// or swapped for a link or a file while the run went on), or with another
// file system mounted on it since it was listed (EXDEV), is not a problem.
inline bool vanished_error(int error) {
    return error == ENOENT || error == ENOTDIR || error == ELOOP || error == EXDEV;
}

// The places in one row's count that could not be read: how many, and the
// first one met.
struct RowProblems {
    std::int64_t count = 0;
    std::string first_path;
    int first_error = 0;
    void add(std::string path, int error) {
        if (count++ == 0) {
            first_path = std::move(path);
            first_error = error;
        }
    }
};

// What one row adds up to.
struct RowSums {
    std::int64_t files = 0;
    std::int64_t bytes = 0;
    RowProblems problems;
};

// Opens a pending directory as a link of its own (holds 1, for its
// listing); null with errno set when it cannot be opened: EXDEV when it is
// off `boundary` (null: not checked), ENOENT when it is not the directory
// listed. `id` receives its identity, examined after opening.
DirRef open_pending(PendingDir& pending, DirIdentity& id, const platform::MountBoundary* boundary);

// The pieces of a usage run over an open root (`root` holds its descriptor
// for the run). Counts files directly in the root, or the whole subtree of
// one of its subdirectories, on the calling thread.
struct CountContext;
void count_own_files(RunHost& host, DirLists& lists, const DirRef& root, RowSums& sums, CountContext& context);
void count_subdirectory(RunHost& host, DirLists& lists, PendingDir subdir, RowSums& sums,
                        const platform::MountBoundary* boundary, CountContext& context);
// How a run of `context` walks: `boundary` null for no mount test, `budget`
// null for no limit on open descriptors.
WalkSettings settings_for(const CountContext& context, const platform::MountBoundary* boundary, bool whole_subtree,
                          FdBudget* budget);

// Descriptors the one-thread walk of a run may hold; -1 to ask.
int held_descriptors(const CountContext& context);

// Where the rows of a run go, in search order: a row's name first, its
// numbers after.
class RowWriter {
public:
    virtual ~RowWriter() = default;
    virtual void begin_row(const std::string& name) = 0;
    virtual void end_row(const RowSums& sums, bool parent) = 0;
};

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
