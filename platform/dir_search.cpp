/*
 * Turns one directory at a time into a stream of entries and sorts each into file, directory,
 * directory on another mount, or gone, with as few system calls per entry as it can. A search is
 * begun by path, by name under an open directory or on a borrowed descriptor; next() then hands
 * out records from a kept buffer, and classify() judges the current one relative to the descriptor
 * still open. The listing's own type is used where it is enough, and statx is called where it is
 * not. The free functions open and examine directories and compare mounts, with a MountBoundary as
 * the value passed between them.
 */
#include "platform/dir_search.h"
#include "platform/path.h"

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <climits>
#include <cerrno>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace platform {
namespace {

std::uint64_t mount_id_of(const struct statx& st) { return st.stx_mnt_id; }

// For lookups by name: a symbolic link is examined as itself, so a link to a directory counts as a
// file, and looking at an automount point does not mount it.
constexpr unsigned kLookFlags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT;

// The caller must have put STATX_MNT_ID in its statx mask. An id the kernel did not fill in is
// marked by has_mnt_id, because the 0 stored then must not be compared as a real id. The examined
// names and lengths stay empty in the result.
MountBoundary boundary_of(const struct statx& st) {
    MountBoundary mount;
    mount.dev = makedev(st.stx_dev_major, st.stx_dev_minor);
    mount.has_mnt_id = (st.stx_mask & STATX_MNT_ID) != 0;
    mount.mnt_id = mount.has_mnt_id ? mount_id_of(st) : 0;
    return mount;
}

// open() refuses paths of PATH_MAX bytes or more; walk down in pieces then.
int open_long_path(const std::string& path) {
    // AT_FDCWD makes the first piece resolve as open() would, whether the path is relative or
    // absolute. From then on dirfd is the directory reached so far, and is owned here until
    // returned.
    int dirfd = AT_FDCWD;
    std::size_t pos = 0;
    while (pos < path.size()) {
        std::size_t end = path.size();
        if (end - pos >= PATH_MAX) {
            // PATH_MAX counts the terminating NUL, so a piece may have PATH_MAX - 1 bytes at most.
            // With PATH_MAX 4096 and a path of 5000 bytes, the first cut is at the last slash at
            // or before index 4095. No slash beyond pos means a single name too long to open.
            end = path.rfind('/', pos + PATH_MAX - 1);
            if (end == std::string::npos || end <= pos) {
                if (dirfd != AT_FDCWD) close(dirfd);
                errno = ENAMETOOLONG;
                return -1;
            }
            if (end == 0) end = 1;  // keep the leading "/" of an absolute path
        }
        const std::string piece = path.substr(pos, end - pos);
        const int fd = openat(dirfd, piece.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
        // Kept because the close() that follows may overwrite the errno of a failed openat.
        const int saved = errno;
        if (dirfd != AT_FDCWD) close(dirfd);
        if (fd < 0) {
            errno = saved;
            return -1;
        }
        dirfd = fd;
        // The slashes at the cut are skipped so that the next piece is relative: one starting with
        // '/' would be resolved from the root and dirfd ignored.
        pos = end;
        while (pos < path.size() && path[pos] == '/' && pos > 0) ++pos;
    }
    return dirfd;
}

}  // namespace

// Symbolic links are followed here, also in the last name. ENAMETOOLONG may also come from one
// overlong name in a short path; the walk in pieces then fails with the same errno.
int open_directory(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0 || errno != ENAMETOOLONG) return fd;
    return open_long_path(path);
}

// A link as the last name makes the open fail, but a directory that is another mount is entered;
// open_child_beneath is the one that refuses it.
int open_child_directory(int dirfd, const char* name) {
    return openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
}

int open_child_beneath(int dirfd, const char* name) {
    // Shared by all threads for the life of the process. Relaxed order is enough since the flag
    // guards no other data: a thread that reads it late just makes one more call that is refused.
    // Other errors, such as EXDEV for a mount point, leave it unset.
    static std::atomic<bool> refused{false};
    if (refused.load(std::memory_order_relaxed)) {
        errno = ENOSYS;
        return -1;
    }
    open_how how{};
    how.flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
    how.resolve = RESOLVE_NO_XDEV | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const long fd = syscall(SYS_openat2, dirfd, name, &how, sizeof how);
    // EPERM: a sandbox's answer to a call it does not know; opening a
    // directory gives EACCES, not EPERM.
    if (fd < 0 && (errno == ENOSYS || errno == EPERM)) {
        refused.store(true, std::memory_order_relaxed);
        errno = ENOSYS;
    }
    return static_cast<int>(fd);
}

bool mount_boundary_of(const std::string& path, MountBoundary& out) {
    // Examined without opening, so that an automount point is never mounted.
    struct statx st {};
    int rc = -1;
    if (path.size() < PATH_MAX) {
        rc = statx(AT_FDCWD, path.c_str(), AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC, STATX_TYPE | STATX_MNT_ID, &st);
    } else {
        // A path this long cannot be given to statx in one call, so the directory is reached by
        // descriptor and examined through it with an empty name.
        const int fd = open_directory(path);
        if (fd < 0) return false;
        rc = statx(fd, "", AT_EMPTY_PATH, STATX_TYPE | STATX_MNT_ID, &st);
        close(fd);
    }
    if (rc != 0 || !S_ISDIR(st.stx_mode)) return false;
    // This replaces the whole of `out`, examined_names and examined_lengths included, so those
    // have to be filled in after this call.
    out = boundary_of(st);
    return true;
}

bool examine_open_directory(int fd, MountBoundary& mount, std::uint64_t& inode, std::int64_t* size,
                            std::int64_t* allocated) {
    struct statx st {};
    // AT_STATX_DONT_SYNC accepts attributes the kernel has cached, which saves a round trip to the
    // server on a network file system.
    if (statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_TYPE | STATX_INO | STATX_MNT_ID, &st) != 0)
        return false;
    mount = boundary_of(st);
    inode = st.stx_ino;
    // Not asked for, so that the call costs what it did: local file systems
    // give them anyway, and say so in the mask.
    if (size) *size = st.stx_mask & STATX_SIZE ? static_cast<std::int64_t>(st.stx_size) : 0;
    // stx_blocks counts units of 512 bytes whatever the file system's block size: 8 blocks are
    // 4096 bytes.
    if (allocated) *allocated = st.stx_mask & STATX_BLOCKS ? static_cast<std::int64_t>(st.stx_blocks) * 512 : 0;
    return true;
}

bool examine_child(int dirfd, const char* name, MountBoundary& mount, std::uint64_t& inode) {
    struct statx st {};
    if (statx(dirfd, name, kLookFlags | AT_STATX_DONT_SYNC, STATX_TYPE | STATX_INO | STATX_MNT_ID, &st) != 0)
        return false;
    mount = boundary_of(st);
    inode = st.stx_ino;
    return true;
}

// The device alone does not tell a bind mount of the same file system apart: it has an equal dev
// and a different mnt_id. When either side lacks an id, the device decides.
bool on_boundary(const MountBoundary& mount, const MountBoundary& boundary) {
    if (mount.dev != boundary.dev) return false;
    return !(mount.has_mnt_id && boundary.has_mnt_id) || mount.mnt_id == boundary.mnt_id;
}

bool without_automounts(std::int64_t fs_type) {
    // The cast undoes sign extension. Where f_type is a signed 32-bit word, 0x9123683E arrives as
    // a negative number and would match no case as a 64-bit value. A type not listed gives false,
    // which is the cautious answer.
    switch (static_cast<std::uint32_t>(fs_type)) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // XFS
    case 0x9123683E:  // Btrfs
    case 0x01021994:  // tmpfs
    case 0xF2F52010:  // F2FS
    case 0xCA451A4E:  // bcachefs
    case 0x2FC12FC1:  // ZFS
    case 0x794C7630:  // overlayfs
    case 0x3153464A:  // JFS
    case 0x52654973:  // ReiserFS
    case 0x4D44:      // FAT
    case 0x2011BAB0:  // exFAT
    case 0x5346544E:  // NTFS
    case 0x7366746E:  // NTFS3
    case 0x482B:      // HFS+
    case 0x73717368:  // SquashFS
    case 0xE0F5E1E2:  // EROFS
    case 0x9660:      // ISO 9660
    case 0x15013346:  // UDF
    case 0x3434:      // NILFS
    case 0x858458F6:  // ramfs
        return true;
    default: return false;
    }
}

// A stronger promise than without_automounts, whose list contains all of these types too; Btrfs
// and overlayfs are in that one but not here.
bool plain_directory_tree(std::int64_t fs_type) {
    switch (static_cast<std::uint32_t>(fs_type)) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // XFS
    case 0x01021994:  // tmpfs
    case 0xF2F52010:  // F2FS
    case 0x858458F6:  // ramfs
        return true;
    default: return false;
    }
}

bool examined_before_opening(const MountBoundary& boundary, std::string_view name) {
    if (!boundary.examined_names) return true;
    const std::size_t n = name.size();
    // A name of 70 bytes is looked up in word 70 / 64 = 1, bit 70 % 64 = 6. The test against 255
    // keeps the index within the four words. A set bit only says that some listed name has this
    // length, so the search below decides; a clear bit ends it, so the lengths must cover every
    // name in the list.
    if (n > 255 || !((boundary.examined_lengths[n / 64] >> (n % 64)) & 1)) return false;
    const auto& names = *boundary.examined_names;
    return std::binary_search(names.begin(), names.end(), name, std::less<>{});
}

bool directory_exists(const std::string& path) {
    // With a trailing slash lstat would follow a link to its directory, and the link would pass
    // for a real one.
    const std::string p = without_trailing_slashes(path);
    struct stat st {};
    if (p.size() < PATH_MAX) return lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);

    // Too long for one call: examine the last name relative to its parent.
    const std::size_t slash = p.rfind('/');
    // Without a slash the whole path is one name of at least PATH_MAX bytes, longer than a name
    // can be.
    if (slash == std::string::npos) return false;
    const int parent = open_directory(slash == 0 ? "/" : p.substr(0, slash));
    if (parent < 0) return false;
    const bool is_dir = fstatat(parent, p.c_str() + slash + 1, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    close(parent);
    return is_dir;
}

namespace {
constexpr std::size_t kBufferSize = 32 * 1024;
}

DirSearch::~DirSearch() { close_dir(); }

// Makes the object ready for another start and keeps the buffer for it. error_ is left alone so
// that next() can record a failure and then close; the functions that begin a search clear it
// themselves.
void DirSearch::close_dir() {
    if (fd_ >= 0 && owned_) close(fd_);
    fd_ = -1;
    owned_ = true;
    filled_ = next_ = 0;
    given_ = 0;
}

// The read position belongs to the open descriptor, so entries already read through `fd` are not
// given again. Ownership is dropped after close_dir(), which closes an owned descriptor of the
// previous search and sets owned_ back to true.
void DirSearch::attach(int fd) {
    close_dir();
    error_ = 0;
    fd_ = fd;
    owned_ = false;
    if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(kBufferSize);
}

// Opening anew gives a read position independent of `dirfd`, which is what lets "." be searched
// without disturbing it. On failure fd_ stays negative, so next() returns false at once.
bool DirSearch::start_at(int dirfd, const char* name) {
    close_dir();
    error_ = 0;
    fd_ = open_child_directory(dirfd, name);
    if (fd_ < 0) {
        error_ = errno;
        return false;
    }
    if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(kBufferSize);
    return true;
}

bool DirSearch::start(const std::string& path) {
    close_dir();
    error_ = 0;
    fd_ = open_directory(path);
    if (fd_ < 0) {
        error_ = errno;
        return false;
    }
    if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(kBufferSize);
    return true;
}

bool DirSearch::next() {
    if (fd_ < 0) return false;
    for (;;) {
        if (next_ >= filled_) {
            // One call fills the buffer with as many whole records as fit, and the loop uses them
            // up before asking for more. The refill overwrites the bytes name_ points to, so a
            // name is good only until the following next() and must be copied to be kept.
            const ssize_t n = getdents64(fd_, buffer_.get(), kBufferSize);
            if (n <= 0) {  // the end, or a directory that went away: no more entries
                // errno is read before close_dir(), whose close() may change it.
                if (n < 0 && errno != ENOENT) error_ = errno;
                close_dir();
                return false;
            }
            filled_ = static_cast<std::size_t>(n);
            next_ = 0;
        }
        const auto* d = reinterpret_cast<const dirent64*>(buffer_.get() + next_);
        // Records vary in length, so the kernel's d_reclen is the only way to the next one. It is
        // added before the dot test, or `continue` would meet the same record again.
        next_ += d->d_reclen;
        // Counted before dot entries are skipped: for ".", "..", "a" the name "a" is third and
        // first_ is false, while a directory that gives "a" at once makes it true.
        first_ = given_++ == 0;
        const char* n = d->d_name;
        if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
        entry_type_ = d->d_type;
        entry_inode_ = d->d_ino;
        name_ = std::string_view(n);
        return true;
    }
}

EntryKind DirSearch::classify(const MountBoundary* boundary, bool want_size, std::int64_t& size) {
    EntryFacts facts;
    const EntryKind kind =
        classify(boundary, EntryWanted{want_size ? SizeKind::Apparent : SizeKind::None, false}, facts);
    size = facts.size;
    return kind;
}

// Valid only after next() returned true: at the end of the directory fd_ is -1 and name_ is stale.
EntryKind DirSearch::classify(const MountBoundary* boundary, const EntryWanted& wanted, EntryFacts& facts) {
    return classify_entry(fd_, name_.data(), entry_type_, boundary, wanted, facts);
}

EntryKind classify_entry(int dirfd, const char* name, unsigned char type, const MountBoundary* boundary,
                         const EntryWanted& wanted, EntryFacts& facts) {
    facts = EntryFacts{};
    // DT_UNKNOWN makes both false, which forces the statx below. Links, devices and the like count
    // as known files.
    const bool known_dir = type == DT_DIR;
    const bool known_file = type != DT_DIR && type != DT_UNKNOWN;
    const bool want_size = wanted.size != SizeKind::None;
    if (known_file && !want_size && !wanted.identity && !wanted.mtime) return EntryKind::File;
    // Returned unexamined, with inode and dev still 0, so a caller with a boundary has to check
    // the mount once the directory is open.
    if (known_dir && (!boundary || !examined_before_opening(*boundary, name))) return EntryKind::Directory;

    // Only what the answer needs is asked for. A listed directory with a boundary asks for type,
    // mount id and inode; an entry of unknown type with a size wanted and a boundary adds size and
    // blocks to these.
    unsigned mask = STATX_TYPE;
    if (!known_dir && want_size) mask |= STATX_SIZE | STATX_BLOCKS;
    if (!known_dir && wanted.mtime) mask |= STATX_MTIME;
    if (!known_dir && wanted.identity) mask |= STATX_NLINK | STATX_INO;
    if (!known_file && boundary) mask |= STATX_MNT_ID | STATX_INO;
    struct statx st {};
    if (statx(dirfd, name, kLookFlags | AT_STATX_DONT_SYNC, mask, &st) != 0) {
        if (errno == ENOENT) return EntryKind::Vanished;
        // Listed but not examinable (a directory readable but not
        // searchable): trust the listing.
        facts.error = errno;
        return known_dir ? EntryKind::Directory : EntryKind::File;
    }
    // The type found now overrides the listed one, as the name may have been given to something
    // else since the listing was read.
    if (!S_ISDIR(st.stx_mode)) {
        if (want_size) {
            // 512-byte units; past 2^63 bytes is no size a number can hold.
            constexpr std::uint64_t kMaxBlocks = static_cast<std::uint64_t>(INT64_MAX) / 512;
            // kMaxBlocks is 2^54 - 1. One block more would be exactly 2^63 bytes, one past
            // INT64_MAX, so the check comes before the multiplication and the result is capped.
            facts.allocated = st.stx_blocks > kMaxBlocks ? INT64_MAX : static_cast<std::int64_t>(st.stx_blocks * 512);
            facts.apparent = st.stx_size > static_cast<std::uint64_t>(INT64_MAX)
                                 ? INT64_MAX
                                 : static_cast<std::int64_t>(st.stx_size);
            facts.size = wanted.size == SizeKind::Allocated ? facts.allocated : facts.apparent;
        }
        if (wanted.mtime) facts.mtime = st.stx_mtime.tv_sec;
        facts.links = st.stx_nlink;
        facts.inode = st.stx_ino;
        facts.dev = makedev(st.stx_dev_major, st.stx_dev_minor);
        return EntryKind::File;
    }
    // Set before the mount test, so that a directory reported as OtherMount carries its identity
    // too.
    facts.inode = st.stx_ino;
    facts.dev = makedev(st.stx_dev_major, st.stx_dev_minor);
    if (boundary && !on_boundary(boundary_of(st), *boundary)) return EntryKind::OtherMount;
    return EntryKind::Directory;
}

}  // namespace platform
