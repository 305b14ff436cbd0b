// The listing of one directory, shared by the one-thread walk and the
// workers: each entry is judged once, files go to the sink with their
// facts, subdirectories go to it as pending directories that can be opened
// from this one's descriptor.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "analysis/count_context.h"
#include "analysis/count_options.h"
#include "analysis/dir_link.h"
#include "analysis/dir_output.h"
#include "platform/dir_search.h"

namespace analysis {

// True when an entry of this name is left out by the options.
bool matches_exclude(const CountOptions& options, std::string_view name);
inline bool is_excluded(const CountOptions& options, std::string_view name) {
    return !options.exclude.empty() && matches_exclude(options, name);
}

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
    // A directory entered by its listing alone is opened beneath its parent
    // and known by the listing's inode, not examined once open (its own
    // sizes are then 0): where platform::plain_directory_tree says that is
    // its identity, and no output takes the sizes.
    bool listed_identity = false;
};

// Lists `link`'s directory, reading it through `read_fd` (link->fd when -1).
// The sink gives: bool stopped(), void file(const DirRef&, std::string_view,
// const platform::EntryFacts&, unsigned char type), void subdir(PendingDir&&,
// std::uint32_t order, bool depth_first), void problem(const DirRef&,
// std::string_view name, int error) (`name` the entry that could not be
// examined, or empty for the directory itself), and for the directories it
// does not enter void passed_by(const DirRef&, std::string_view name, const
// platform::EntryFacts&, std::uint32_t order, std::uint8_t flags).
template <class Sink>
void list_directory(platform::DirSearch& search, const DirRef& link, const WalkSettings& w, Sink& sink,
                    int read_fd = -1) {
    search.attach(read_fd >= 0 ? read_fd : link->fd);
    const platform::MountBoundary* boundary = w.whole_subtree ? w.boundary : nullptr;
    // Whether children open from this descriptor: decided at the first.
    enum class Children { Undecided, Reopened, FromBudget, FromSpare } children = Children::Undecided;
    std::uint32_t order = 0;
    while (search.next()) {
        // The search's first entry is handled whatever a stop says.
        if (!search.first() && sink.stopped()) break;
        ++order;
        const std::string_view name = search.name();
        if (is_excluded(w.options, name)) {
            if (search.type() == DT_DIR && w.whole_subtree)
                sink.passed_by(link, name, platform::EntryFacts{}, order, kDirExcluded);
            continue;
        }
        // A sink may examine entries elsewhere (the workers share a large
        // folder's).
        if constexpr (requires { sink.hand_out(link, search, order); }) {
            if (sink.hand_out(link, search, order)) continue;
        }
        platform::EntryFacts facts;
        switch (search.classify(boundary, w.wanted, facts)) {
        case platform::EntryKind::File:
            if (facts.error) sink.problem(link, name, facts.error);
            sink.file(link, name, facts, search.type());
            break;
        case platform::EntryKind::Directory:
            if (!w.whole_subtree) break;
            if (children == Children::Undecided) {
                children = Children::Reopened;
                if (w.budget && w.budget->try_take()) {
                    children = Children::FromBudget;
                    link->budget = w.budget;
                } else if (w.spare && w.spare->try_take()) {
                    children = Children::FromSpare;
                    link->budget = w.spare;
                }
            }
            {
                PendingDir child(link, std::string(name), DirIdentity{facts.dev, facts.inode},
                                 children == Children::Reopened ? OpenFrom::Ancestors : OpenFrom::ParentDescriptor);
                if (!facts.inode) child.set_listed_inode(search.inode());
                sink.subdir(std::move(child), order, children == Children::FromSpare);
                break;
            }
        case platform::EntryKind::OtherMount:
            if (w.whole_subtree) sink.passed_by(link, name, facts, order, kDirOtherMount);
            break;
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

// Opens a pending directory as a link of its own (fd_users 1, for its
// listing), which takes over its parent's reference; null with errno set
// when it cannot be opened: EXDEV when it is
// off `boundary` (null: not checked), ENOENT when it is not the directory
// listed. `id` receives its identity, examined after opening (also when it
// is off the boundary), or with `listed_identity` (see WalkSettings) perhaps
// taken from the listing.
DirRef open_pending(PendingDir& pending, DirIdentity& id, const platform::MountBoundary* boundary,
                    bool listed_identity = false);

// How a run of `context` walks: its subtrees (`boundary` null for no mount
// test), or only the files of one directory.
enum class WalkReach { OwnFiles, WholeSubtree };
WalkSettings settings_for(const CountContext& context, WalkReach reach,
                          const platform::MountBoundary* boundary = nullptr);

// Lets a walk over `boundary` enter the directories its listings name
// without examining each first, where that sets off no automount (see
// platform::MountBoundary); `root_fd` is open on the boundary's file system.
void enter_listed_directories(platform::MountBoundary& boundary, int root_fd);

// Whether the open directory `fd` is on a file system that
// platform::plain_directory_tree names.
bool on_plain_directory_tree(int fd);

// Descriptors a walk of the run may hold: the context's, or while it has
// none (-1) a share of what the process has left.
int held_descriptors(const CountContext& context);

}  // namespace analysis
