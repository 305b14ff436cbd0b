#include "analysis/dir_link.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "platform/dir_search.h"
#include "platform/process_limits.h"
#include "platform/path.h"

namespace analysis {

void DirRef::release(DirLink* link) {
    // Iterative, so that freeing the last leaf of a deep chain does not
    // recurse once per level.
    while (link && link->owners.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        DirLink* parent = link->parent;
        link->~DirLink();
        ::operator delete(link);
        link = parent;
    }
}

namespace {

DirLink* new_link(std::string_view name) {
    // One allocation for the link and its name: a deep chain keeps every
    // link, each a block of new memory.
    void* block = ::operator new(sizeof(DirLink) + name.size() + 1);
    auto* link = new (block) DirLink;
    char* chars = static_cast<char*>(block) + sizeof(DirLink);
    std::memcpy(chars, name.data(), name.size());
    chars[name.size()] = '\0';
    link->name = std::string_view(chars, name.size());
    return link;
}

}  // namespace

DirRef make_dir_link(const DirRef& parent, std::string_view name) {
    DirLink* link = new_link(name);
    if (parent) {
        parent->owners.fetch_add(1, std::memory_order_relaxed);
        link->parent = parent.get();
    }
    return DirRef(link);
}

DirRef make_dir_link(DirRef&& parent, std::string_view name) {
    DirLink* link = new_link(name);
    link->parent = parent.detach();
    return DirRef(link);
}

std::string dir_path(const DirLink* link) {
    std::vector<const DirLink*> chain;
    std::size_t size = 0;
    for (const DirLink* l = link; l; l = l->parent) {
        chain.push_back(l);
        size += l->name.size() + 1;
    }
    std::string path;
    path.reserve(size);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        path += (*it)->name;
        path = platform::with_trailing_slash(std::move(path));
    }
    return path;
}

void release_hold(DirLink* link) {
    if (!link || link->fd_users.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    if (link->fd >= 0) close(link->fd);
    link->fd = -1;
    if (link->budget) link->budget->give();
    link->budget = nullptr;
}

namespace {

// A hold on a descriptor that is still open; none once it has closed.
bool try_hold(DirLink* link) {
    int h = link->fd_users.load(std::memory_order_acquire);
    while (h > 0)
        if (link->fd_users.compare_exchange_weak(h, h + 1, std::memory_order_acq_rel)) return true;
    return false;
}

}  // namespace

void PendingDir::hold_parent() {
    if (!via_fd_ && parent_ && try_hold(parent_.get())) via_fd_ = true;
}

std::string PendingDir::path() const { return platform::with_trailing_slash(dir_path(parent_.get()).append(name_)); }

bool PendingDir::open_beneath(int& fd, DirIdentity& mounted) {
    if (!via_fd_) return false;
    fd = platform::open_child_beneath(parent_->fd, name_.c_str());
    if (fd < 0 && errno == ENOSYS) return false;
    const int saved = errno;
    if (fd < 0 && saved == EXDEV) {
        platform::MountBoundary mount;
        std::uint64_t inode = 0;
        if (platform::examine_child(parent_->fd, name_.c_str(), mount, inode))
            mounted = {static_cast<std::uint64_t>(mount.dev), inode};
    }
    drop_hold();
    errno = saved;
    return true;
}

int PendingDir::open() {
    DirLink* parent = parent_.get();
    if (!parent) {  // a starting directory, named by its full path
        const int fd = platform::open_directory(name_);
        drop_hold();
        return fd;
    }
    if (via_fd_) {
        const int fd = platform::open_child_directory(parent->fd, name_.c_str());
        const int saved = errno;
        drop_hold();
        errno = saved;
        return fd;
    }
    // Down again from the nearest ancestor still open (the run's root always
    // is), one name at a time; failing that, from the top's full path.
    std::vector<DirLink*> down;
    DirLink* base = parent;
    while (base && !try_hold(base)) {
        down.push_back(base);
        base = base->parent;
    }
    int fd = -1;
    bool own = false;
    if (base) {
        fd = base->fd;
    } else {
        fd = platform::open_directory(std::string(down.back()->name));
        own = true;
        down.pop_back();
    }
    int saved = errno;
    for (auto it = down.rbegin(); it != down.rend() && fd >= 0; ++it) {
        const int next = platform::open_child_directory(fd, (*it)->name.data());
        saved = errno;
        if (own) close(fd);
        fd = next;
        own = true;
    }
    int result = -1;
    if (fd >= 0) {
        result = platform::open_child_directory(fd, name_.c_str());
        saved = errno;
        if (own) close(fd);
    }
    if (base) release_hold(base);
    errno = saved;
    return result;
}

DescriptorShare share_descriptors(int threads) {
    // Kept aside for the host (a window opens files of its own while the run
    // pumps) and for the run's root, its search and the parent row's.
    constexpr int kAside = 6;
    // A worker holds at most three of its own: the directory it lists and
    // the one it opens next from it, or two on the way down from an
    // ancestor and the one it opens.
    constexpr int kPerWorker = 3;
    const int left = platform::descriptors_left();
    DescriptorShare share;
    share.threads = std::clamp((left - kAside) / kPerWorker, 1, std::max(threads, 1));
    const int rest = left - kAside - kPerWorker * share.threads;
    // Half the rest, so that what the host opens meanwhile still fits.
    share.held = std::clamp(rest / 2, 0, 1 << 15);
    return share;
}

}  // namespace analysis
