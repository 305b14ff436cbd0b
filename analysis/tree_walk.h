// The listing of one directory, shared by the one-thread walk and the
// workers: each entry is judged once, files go to the sink with their
// facts, subdirectories go to it as pending directories that can be opened
// from this one's descriptor.
#pragma once

#include <string_view>

#include "dir_link.h"
#include "platform/dir_search.h"
#include "run_host.h"

bool Is_Excluded(const CountOptions& options, std::string_view name);

struct WalkSettings {
    CountOptions options;
    platform::EntryWanted wanted;
    const platform::MountBoundary* boundary = nullptr;  // null: no mount test
    bool whole_subtree = true;
    FdBudget* budget = nullptr;
};

// Lists `link`'s directory, reading it through `read_fd` (link->fd when -1).
// The sink gives: bool Stopped(), void File(const DirRef&, std::string_view,
// const platform::EntryFacts&), void Subdir(PendingDir&&) and
// void Problem(const DirRef&, std::string_view name, int error).
template <class Sink>
void List_Directory(platform::DirSearch& search, const DirRef& link, const WalkSettings& w, Sink& sink,
                    int read_fd = -1) {
    search.Attach(read_fd >= 0 ? read_fd : link->fd);
    const platform::MountBoundary* boundary = w.whole_subtree ? w.boundary : nullptr;
    int keep = -1;  // whether children open from this descriptor: decided at the first
    for (bool first = true; search.Next(); first = false) {
        if (!first && sink.Stopped()) break;
        const std::string_view name = search.Name();
        if (Is_Excluded(w.options, name)) continue;
        platform::EntryFacts facts;
        switch (search.Classify(boundary, w.wanted, facts)) {
        case platform::EntryKind::File:
            if (facts.error) sink.Problem(link, name, facts.error);
            sink.File(link, name, facts);
            break;
        case platform::EntryKind::Directory:
            if (!w.whole_subtree) break;
            if (keep < 0) {
                keep = w.budget && w.budget->TryTake() ? 1 : 0;
                if (keep) link->budget = w.budget;
            }
            if (keep) link->holds.fetch_add(1, std::memory_order_relaxed);
            sink.Subdir(PendingDir(link, std::string(name), DirIdentity{facts.dev, facts.inode}, keep == 1));
            break;
        case platform::EntryKind::OtherMount:
        case platform::EntryKind::Vanished:
            break;
        }
    }
    if (search.Error()) sink.Problem(link, {}, search.Error());
    search.Attach(-1);
}

// Opens a pending directory as a link of its own (holds 1, for its
// listing); null with errno set when it cannot be opened. `id` receives its
// identity, examined after opening when the listing did not give it.
DirRef Open_Pending(PendingDir& pending, DirIdentity& id);

// The pieces of a usage run over an open root (`root` holds its descriptor
// for the run). Counts files directly in the root, or the whole subtree of
// one of its subdirectories, on the calling thread.
struct CountContext;
void Count_Own_Files(RunHost& host, const DirRef& root, std::int64_t& file_count, std::int64_t& bytes,
                     CountContext& context);
void Count_Subdirectory(RunHost& host, PendingDir subdir, std::int64_t& file_count,
                        std::int64_t& bytes, const platform::MountBoundary* boundary, CountContext& context);

// Where the rows of a run go, in search order: a row's name first, its
// numbers after.
class RowWriter {
public:
    virtual ~RowWriter() = default;
    virtual void BeginRow(const std::string& name) = 0;
    virtual void EndRow(std::int64_t files, std::int64_t bytes, bool parent) = 0;
};

// The parent row and the subdirectory rows of a run, counted on `threads`
// worker threads while the calling thread writes the rows and pumps.
void Count_Rows_In_Parallel(RunHost& host, const DirRef& root, const platform::MountBoundary* boundary,
                            CountContext& context, int threads, RowWriter& writer);

// The thread count a run uses when none is asked for.
int Default_Thread_Count(const platform::MountBoundary* root_boundary);
