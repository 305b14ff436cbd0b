/*
 * Prepares the settings of a walk and turns its pending directories into open links ready for
 * listing. open_pending has two routes: one trusts the inode from the parent's listing, the other
 * examines the opened descriptor and compares it with what was recorded. Either way a failure
 * leaves errno set and the pending directory still holding its parent's reference, so a later
 * attempt can start from it. The remaining functions decide which names are skipped, which need
 * examining and how many descriptors may be held.
 */
#include "analysis/dir_listing.h"

#include <fnmatch.h>
#include <sys/statfs.h>
#include <unistd.h>

#include "platform/volumes.h"

#include <cerrno>

namespace analysis {

WalkSettings settings_for(const CountContext& context, WalkReach reach, const platform::MountBoundary* boundary) {
    WalkSettings w;
    w.options = context.options;
    w.wanted = {context.options.disk_usage ? platform::SizeKind::Allocated : platform::SizeKind::Apparent,
                context.options.hard_links_once};
    w.boundary = reach == WalkReach::WholeSubtree ? boundary : nullptr;
    w.whole_subtree = reach == WalkReach::WholeSubtree;
    return w;
}

void enter_listed_directories(platform::MountBoundary& boundary, int root_fd) {
    struct statfs fs {};
    if (fstatfs(root_fd, &fs) != 0 || !platform::without_automounts(static_cast<std::int64_t>(fs.f_type))) return;
    std::vector<std::string> names;
    if (!platform::current_mount_point_names(names)) return;
    boundary.examined_lengths = {};
    // A bitmap of name lengths, 64 to a word: a 70-byte name sets bit 6 of word 1. The limit of
    // 255 keeps the word index at 3 or below; a longer name gets no bit but stays in the list.
    for (const std::string& name : names)
        if (name.size() <= 255) boundary.examined_lengths[name.size() / 64] |= std::uint64_t{1} << (name.size() % 64);
    boundary.examined_names = std::make_shared<const std::vector<std::string>>(std::move(names));
}

bool on_plain_directory_tree(int fd) {
    struct statfs fs {};
    return fstatfs(fd, &fs) == 0 && platform::plain_directory_tree(static_cast<std::int64_t>(fs.f_type));
}

int held_descriptors(const CountContext& context) {
    return context.held_descriptors >= 0 ? context.held_descriptors : share_descriptors(1).held;
}

bool matches_exclude(const CountOptions& options, std::string_view name) {
    const std::string n(name);
    // Without flags `*` also matches a leading dot, and the pattern must cover the whole name:
    // `*.o` matches `.o` but not `a.obj`.
    for (const std::string& pattern : options.exclude)
        if (fnmatch(pattern.c_str(), n.c_str(), 0) == 0) return true;
    return false;
}

DirRef open_pending(PendingDir& pending, DirIdentity& id, const platform::MountBoundary* boundary,
                    bool listed_identity) {
    int fd = -1;
    // Never onto another mount, so on the boundary's: the listing's inode
    // is all there is to know.
    if (listed_identity && boundary && pending.listed_inode() && !pending.id().inode && pending.open_beneath(fd, id)) {
        if (fd < 0) return DirRef();
        id = {static_cast<std::uint64_t>(boundary->dev), pending.listed_inode()};
        DirRef link = make_dir_link(pending.take_parent(), pending.name());
        link->fd = fd;
        // Stored after fd, with release order, so a thread that acquires a nonzero count also sees
        // the descriptor.
        link->fd_users.store(1, std::memory_order_release);
        return link;
    }
    fd = pending.open();
    if (fd < 0) return DirRef();
    // What was opened is checked against what was listed: a file system
    // mounted on the name since, or another directory swapped in, is not
    // counted.
    platform::MountBoundary mount;
    std::uint64_t inode = 0;
    int refused = 0;
    std::int64_t size = 0, allocated = 0;
    if (!platform::examine_open_directory(fd, mount, inode, &size, &allocated)) {
        refused = errno;
    } else {
        id = {static_cast<std::uint64_t>(mount.dev), inode};
        if (boundary && !platform::on_boundary(mount, *boundary)) refused = EXDEV;
        else if (pending.id().inode && !(pending.id() == id)) refused = ENOENT;
    }
    if (refused) {
        close(fd);
        // Set after close(), which may overwrite errno.
        errno = refused;
        return DirRef();
    }
    DirRef link = make_dir_link(pending.take_parent(), pending.name());
    link->fd = fd;
    link->own_size = size;
    link->own_allocated = allocated;
    link->fd_users.store(1, std::memory_order_release);
    return link;
}

}  // namespace analysis
