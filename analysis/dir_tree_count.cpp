// Count_Dir_Tree: the one-thread walk, breadth first through its pending
// list. Per file it does one statx relative to the open directory
// and nothing that draws; the progress text and the pump are the host's to
// make cheap.
#include "analysis/dir_tree_count.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

#include "analysis/dir_listing.h"
#include "analysis/text_util.h"
#include "platform/path.h"

namespace analysis {

namespace {

// "dir/*.*" names dir/. Only a trailing pattern is a pattern: the same three
// characters inside a path are part of a real name.
std::string without_pattern(std::string dir) {
    if (dir.size() >= 4 && dir.compare(dir.size() - 4, 4, "/*.*") == 0) dir.resize(dir.size() - 3);
    return platform::with_trailing_slash(std::move(dir));
}

bool on_boundary(const std::string& dir, const platform::MountBoundary& boundary) {
    platform::MountBoundary own;
    if (!platform::mount_boundary_of(dir, own)) return true;  // the search will fail by itself
    return platform::on_boundary(own, boundary);
}

class OneThreadSink {
public:
    OneThreadSink(RunHost& host, DirLists& lists, CountContext& context)
        : host_(host), lists_(lists), context_(context) {}

    bool stopped() const { return host_.stop_flag(); }
    void file(const DirRef& dir, std::string_view name, const platform::EntryFacts& facts) {
        tally_.file(facts, context_.options.hard_links_once);
        ++context_.counted_files;
        context_.counted_bytes = saturating_add(context_.counted_bytes, facts.size);
        // A progress text costs a walk up the chain: built only for a pump
        // that shows it, and once per directory.
        if (host_.note_wanted()) {
            if (noted_dir_.get() != dir.get()) {
                noted_path_ = dir_path(dir.get());
                noted_dir_ = dir;
            }
            host_.note_file(noted_path_, name, facts.size);
            host_.note_totals(context_.counted_files, context_.counted_bytes);
        }
        host_.pump();
    }
    void subdir(PendingDir&& pending, bool depth_first) {
        if (depth_first) lists_.pending.push_front(std::move(pending));
        else lists_.pending.push_back(std::move(pending));
    }
    void problem(const DirRef& dir, std::string_view name, int error) {
        problem(dir_path(dir.get()).append(name), error, name.empty() ? ProblemKind::Directory : ProblemKind::Entry);
    }
    void problem(std::string path, int error, ProblemKind kind) {
        host_.read_problem(path, error, kind);
        tally_.problem(std::move(path), error);
    }

    // The row's sums; its files with several links now count as met.
    RowSums settle() { return tally_.settle(context_.links_seen); }

private:
    RunHost& host_;
    DirLists& lists_;
    CountContext& context_;
    RowTally tally_;
    DirRef noted_dir_;  // held, so that no other directory takes its address
    std::string noted_path_;
};

constexpr int kMostWaits = 3;

void walk_pending(RunHost& host, DirLists& lists, const WalkSettings& settings, OneThreadSink& sink) {
    platform::DirSearch search;
    while (!lists.pending.empty() && !host.stop_flag()) {
        PendingDir current = std::move(lists.pending.front());
        lists.pending.pop_front();
        if (current.id().inode && lists.processed.contains(current.id())) continue;
        DirIdentity id;
        DirRef link = open_pending(current, id, settings.boundary);
        if (!link) {
            const int error = errno;
            // Short of descriptors it waits at the back, no longer holding
            // its parent's open, and is opened again once the others have
            // let theirs go.
            if (out_of_descriptors(error) && current.waits() < kMostWaits) {
                current.add_wait();
                lists.pending.push_back(std::move(current));
                continue;
            }
            if (!vanished_error(error)) sink.problem(current.path(), error, ProblemKind::Directory);
            continue;
        }
        if (!lists.processed.insert(id).second) {
            release_hold(link.get());
            continue;
        }
        list_directory(search, link, settings, sink);
        release_hold(link.get());
    }
}

// The walk from `start` through `lists`, which the caller has emptied.
void walk_from(RunHost& host, DirLists& lists, PendingDir start, bool whole_subtree,
               const platform::MountBoundary* boundary, CountContext& context, RowSums& sums) {
    // A quarter of what may be held is for listing depth first, and one
    // more that is the walk's own: a chain stays linear at any limit.
    const int held = held_descriptors(context);
    FdBudget budget(held - held / 4);
    FdBudget spare(held / 4 + 1);
    WalkSettings settings = settings_for(context, boundary, whole_subtree, &budget);
    settings.spare = &spare;
    OneThreadSink sink(host, lists, context);
    lists.pending.push_back(std::move(start));
    walk_pending(host, lists, settings, sink);
    lists.clear_pending();  // lets go of the last descriptors
    sums = sink.settle();
}

}  // namespace

void Count_Dir_Tree(RunHost& host, DirLists& lists, const std::string& directory, std::int64_t& file_count,
                    std::int64_t& size_kb, bool whole_subtree, const platform::MountBoundary* boundary,
                    const CountOptions& options) {
    file_count = 0;
    size_kb = 0;
    CountContext context;
    context.options = options;

    lists.clear_pending();
    lists.clear_processed();
    std::string start = without_pattern(directory);

    platform::MountBoundary own;
    if (boundary) {
        if (!on_boundary(start, *boundary)) return;  // another mount: never entered
    } else if (whole_subtree && platform::mount_boundary_of(start, own)) {
        boundary = &own;
    }

    RowSums sums;
    walk_from(host, lists, PendingDir(DirRef(), std::move(start), DirIdentity{}, false), whole_subtree, boundary,
              context, sums);
    file_count = sums.files;
    size_kb = sums.bytes / 1024;
}

void count_subdirectory(RunHost& host, DirLists& lists, PendingDir subdir, RowSums& sums,
                        const platform::MountBoundary* boundary, CountContext& context) {
    lists.clear_pending();
    lists.clear_processed();
    walk_from(host, lists, std::move(subdir), true, boundary, context, sums);
}

void count_own_files(RunHost& host, DirLists& lists, const DirRef& root, RowSums& sums, CountContext& context) {
    lists.clear_pending();
    lists.clear_processed();
    const WalkSettings settings = settings_for(context, nullptr, false, nullptr);
    OneThreadSink sink(host, lists, context);
    sums = RowSums{};
    if (host.stop_flag()) return;
    platform::DirSearch search;
    list_own_files(search, root, settings, sink);
    sums = sink.settle();
}

}  // namespace analysis
