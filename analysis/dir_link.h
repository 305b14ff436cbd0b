// How the count knows and reaches a directory without its full path: by its
// identity (device, inode), and by a link to its parent plus its own name.
// A parent keeps its descriptor open while children wait to be opened from
// it, so each directory is opened with one openat of one name, whatever the
// depth, and never through a symbolic link.
#pragma once

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace analysis {

struct DirIdentity {
    std::uint64_t dev = 0;
    std::uint64_t inode = 0;
    bool operator==(const DirIdentity&) const = default;
};
struct DirIdentityHash {
    std::size_t operator()(const DirIdentity& d) const noexcept {
        return static_cast<std::size_t>((d.inode * 0x9E3779B97F4A7C15ull) ^ (d.dev * 0xC2B2AE3D27D4EB4Full));
    }
};

// A directory that is (or was) being listed. Shared by its children through
// DirRef; freed when the last child lets go, without recursion, so a chain
// of any depth is freed in constant stack.
// Its fields in an order that leaves no padding: a chain keeps a link (and
// its name) for every level.
struct DirLink {
    std::atomic<int> owners{1};                    // the DirRefs to it and its children: it lives while any does
    int fd = -1;                                   // open while `fd_users` is above 0
    std::atomic<int> fd_users{0};                  // the listing itself, and each child waiting to open from fd
    std::uint32_t key = ~0u;                       // its number in the count's outputs
    DirLink* parent = nullptr;                     // holds a reference; null for the run's root
    std::string_view name;                         // kept after the link, '\0' ended; the root's: its full path and '/'
    class FdBudget* budget = nullptr;              // given back when fd closes, if taken
    std::int64_t own_size = 0, own_allocated = 0;  // the directory's own bytes, for an export
};

class DirRef {
public:
    DirRef() = default;
    explicit DirRef(DirLink* adopt) : p_(adopt) {}
    DirRef(const DirRef& o) : p_(o.p_) {
        if (p_) p_->owners.fetch_add(1, std::memory_order_relaxed);
    }
    DirRef(DirRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    DirRef& operator=(DirRef o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~DirRef() { release(p_); }

    DirLink* get() const { return p_; }
    DirLink* operator->() const { return p_; }
    // The reference it holds, handed to the caller.
    DirLink* detach() { return std::exchange(p_, nullptr); }
    explicit operator bool() const { return p_ != nullptr; }

    static void release(DirLink* link);

private:
    DirLink* p_ = nullptr;
};

// A new link below `parent`, holding a reference to it (the one given, for
// the second).
DirRef make_dir_link(const DirRef& parent, std::string_view name);
DirRef make_dir_link(DirRef&& parent, std::string_view name);

// The full path of `link` with a trailing '/', built from the chain: for
// progress texts and problem reports only, never to open anything.
std::string dir_path(const DirLink* link);

// Drops one hold on `link`'s descriptor; the last closes it.
void release_hold(DirLink* link);

// How a pending directory will be opened: from its parent's descriptor,
// which it then holds open, or again from its nearest open ancestor (the
// run's root always is), one name at a time.
enum class OpenFrom { ParentDescriptor, Ancestors };

// A directory waiting to be counted: its parent, its name and its identity
// when known (0 otherwise).
class PendingDir {
public:
    PendingDir() = default;
    PendingDir(DirRef parent, std::string name, DirIdentity id, OpenFrom from)
        : parent_(std::move(parent)), name_(std::move(name)), id_(id), via_fd_(from == OpenFrom::ParentDescriptor) {
        if (via_fd_) parent_->fd_users.fetch_add(1, std::memory_order_relaxed);
    }
    PendingDir(PendingDir&& o) noexcept
        : parent_(std::move(o.parent_)),
          name_(std::move(o.name_)),
          id_(o.id_),
          listed_inode_(o.listed_inode_),
          via_fd_(std::exchange(o.via_fd_, false)),
          waits_(o.waits_) {}
    PendingDir& operator=(PendingDir&& o) noexcept {
        if (this != &o) {
            drop_hold();
            parent_ = std::move(o.parent_);
            name_ = std::move(o.name_);
            id_ = o.id_;
            listed_inode_ = o.listed_inode_;
            via_fd_ = std::exchange(o.via_fd_, false);
            waits_ = o.waits_;
        }
        return *this;
    }
    ~PendingDir() { drop_hold(); }

    const DirRef& parent() const { return parent_; }
    // Its parent's reference, for the link it is opened as; its hold on the
    // parent's descriptor is let go of first.
    DirRef take_parent() {
        drop_hold();
        return std::move(parent_);
    }
    const std::string& name() const { return name_; }
    DirIdentity id() const { return id_; }
    // The inode its parent's listing gave (0: none), for a directory not
    // examined before opening.
    std::uint64_t listed_inode() const { return listed_inode_; }
    void set_listed_inode(std::uint64_t inode) { listed_inode_ = inode; }
    // Its full path with a trailing '/', as dir_path gives a link's.
    std::string path() const;

    // Opens it (-1 and errno on failure) and lets go of the parent's
    // descriptor. Never follows a link, on any name of the way. After a
    // failure it can be opened again, from its nearest ancestor still open.
    int open();
    // Opens it from the parent's descriptor it holds, never onto another
    // mount (EXDEV, `mounted` then the identity of what is mounted there, if
    // it can be examined); false, without a try, where it holds none or the
    // kernel cannot (then open() is what opens it).
    bool open_beneath(int& fd, DirIdentity& mounted);

    // Takes a hold on the parent's descriptor while it is still open, to be
    // opened from it: for the directory a walk opens next, whatever the
    // budget, so that a chain is never reopened from far above.
    void hold_parent();

    // Times it could not be opened for want of descriptors.
    int waits() const { return waits_; }
    void add_wait() { ++waits_; }

private:
    void drop_hold() {
        if (via_fd_) release_hold(parent_.get());
        via_fd_ = false;
    }
    DirRef parent_;
    std::string name_;
    DirIdentity id_;
    std::uint64_t listed_inode_ = 0;
    bool via_fd_ = false;
    int waits_ = 0;
};

// A failure to open that more descriptors later would mend.
inline bool out_of_descriptors(int error) { return error == EMFILE || error == ENFILE; }

// How a run shares the descriptors left to the process: at most `threads`
// workers (never below 1), and `held` descriptors its walk may keep open
// for waiting children, beside what each worker needs for itself.
struct DescriptorShare {
    int threads = 1;
    int held = 0;
};
DescriptorShare share_descriptors(int threads);

// How many directory descriptors a walk may keep open for waiting children;
// beyond it, children are opened again from their nearest ancestor still
// open.
class FdBudget {
public:
    explicit FdBudget(int limit) : limit_(limit) {}
    bool try_take() {
        if (open_.fetch_add(1, std::memory_order_relaxed) < limit_) return true;
        open_.fetch_sub(1, std::memory_order_relaxed);
        return false;
    }
    void give() { open_.fetch_sub(1, std::memory_order_relaxed); }

private:
    int limit_;
    std::atomic<int> open_{0};
};

}  // namespace analysis
