// Directory search on Linux: every entry of one directory, hidden names
// included, "." and ".." left out, with the directory test and the size asked
// for relative to the open directory. Symbolic links are never followed, and
// a directory that is another mount than the walk's own is told apart so that
// the walk can stay on one file system.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The file system a walk stays on.
struct MountBoundary {
    dev_t dev = 0;
    std::uint64_t mnt_id = 0;
    bool has_mnt_id = false;  // kernels before 5.8 give no mount id
    // Set: a directory the listing calls one is taken as one without being
    // examined first, unless its name is among these (sorted): the last
    // names of every mount point. Only on a file system that has no
    // automount points of its own, so that opening it sets none off; what
    // was opened is still checked against the boundary.
    std::shared_ptr<const std::vector<std::string>> examined_names;
    // Bit n: one of those names is n bytes long (a name has at most 255),
    // so that most names are told apart without a search.
    std::array<std::uint64_t, 4> examined_lengths{};
};

// True for a file system type (statfs's f_type) that has no automount
// points of its own: disks' and memory's, not the network's or autofs.
bool without_automounts(std::int64_t fs_type);

// True for a file system type on which every directory has one name, and
// its identity is its mount's device and the inode its parent's listing
// gives: no directory links, no inode numbers of other devices (as Btrfs's
// subvolumes or an overlay's layers have).
bool plain_directory_tree(std::int64_t fs_type);

// Whether a directory of this name, listed as one, is examined before it is
// opened (always, without `boundary.examined_names`).
bool examined_before_opening(const MountBoundary& boundary, std::string_view name);

// The mount of the directory at `path` (a trailing '/' is fine).
// False when it cannot be examined or is not a directory.
bool mount_boundary_of(const std::string& path, MountBoundary& out);

// The mount and the inode of an open directory; false when it cannot be
// examined. `size` and `allocated`, when given, get its own apparent and
// allocated bytes where the file system gives them unasked, else 0.
bool examine_open_directory(int fd, MountBoundary& mount, std::uint64_t& inode, std::int64_t* size = nullptr,
                            std::int64_t* allocated = nullptr);

// As examine_open_directory, for the entry `name` of `dirfd`, not followed
// if it is a link and setting off no automount.
bool examine_child(int dirfd, const char* name, MountBoundary& mount, std::uint64_t& inode);

// True when `mount` is the boundary's file system (and mount, when both
// know their mount ids).
bool on_boundary(const MountBoundary& mount, const MountBoundary& boundary);

// True for a real directory; a symbolic link, even to a directory, is not one.
bool directory_exists(const std::string& path);

// Opens a directory, also when its path is longer than PATH_MAX; -1 on failure.
int open_directory(const std::string& path);

// Opens the directory `name` (one name, no '/') of the open directory
// `dirfd`, never through a symbolic link; -1 (errno set) on failure.
int open_child_directory(int dirfd, const char* name);

// As open_child_directory, but never onto another mount (EXDEV) nor
// through a magic link: a directory opened so is on `dirfd`'s mount without
// being examined. -1 with ENOSYS where the kernel cannot (before 5.6, or a
// sandbox refusing the call); never tried again then.
int open_child_beneath(int dirfd, const char* name);

enum class EntryKind {
    File,        // anything but a directory: regular file, link, fifo, device...
    Directory,   // a directory on the boundary's mount
    OtherMount,  // a directory that is the root of another mount: never entered
    Vanished,    // gone between listing and examining
};

enum class SizeKind { None, Apparent, Allocated };

// What a walk asks about one entry.
struct EntryWanted {
    SizeKind size = SizeKind::None;
    bool identity = false;  // link count, device and inode of a file
    bool mtime = false;     // a file's modification time
};

// What it learns. `error` is the errno of an entry that could not be
// examined; it is then judged by what the listing says (a file of size 0,
// or a directory that will fail to open).
struct EntryFacts {
    std::int64_t size = 0;      // the kind asked for
    std::int64_t apparent = 0;  // both kinds, whenever a size is asked for: the same statx gives them
    std::int64_t allocated = 0;
    std::int64_t mtime = 0;  // seconds, when asked
    std::uint64_t links = 1;
    std::uint64_t inode = 0;  // files when asked; directories whenever examined (0: not)
    dev_t dev = 0;
    int error = 0;
};

// What the entry `name` of the open directory `dirfd` is, listed with the
// d_type `type`; as DirSearch::classify, for an entry listed earlier.
EntryKind classify_entry(int dirfd, const char* name, unsigned char type, const MountBoundary* boundary,
                         const EntryWanted& wanted, EntryFacts& facts);

class DirSearch {
public:
    DirSearch() = default;
    ~DirSearch();
    DirSearch(const DirSearch&) = delete;
    DirSearch& operator=(const DirSearch&) = delete;

    // False when the directory cannot be searched; it then yields nothing.
    bool start(const std::string& path);
    // Searches a directory already open; the descriptor stays the caller's.
    void attach(int fd);
    // Searches `name` of the open directory `dirfd` (never through a link);
    // "." gives a search of its own over `dirfd`'s directory.
    bool start_at(int dirfd, const char* name);
    // Moves to the next entry; false when none is left, or when reading
    // failed (error() then holds the errno).
    bool next();
    int error() const { return error_; }
    std::string_view name() const { return name_; }
    // True when the current entry is the first the directory gave, "." and
    // ".." counted: on most file systems they come first, so this is false.
    bool first() const { return first_; }
    unsigned char type() const { return entry_type_; }    // the entry's d_type
    std::uint64_t inode() const { return entry_inode_; }  // its d_ino

    // What the current entry is. With `boundary` null, directories are not
    // checked for another mount. `size` receives a file's apparent size when
    // `want_size` is set.
    EntryKind classify(const MountBoundary* boundary, bool want_size, std::int64_t& size);
    EntryKind classify(const MountBoundary* boundary, const EntryWanted& wanted, EntryFacts& facts);

private:
    void close_dir();

    // Entries are read straight from getdents64 into a buffer kept from one
    // directory to the next: no DIR stream, so no allocation and no extra
    // fstat and fcntl per directory.
    int fd_ = -1;
    bool owned_ = true;
    std::unique_ptr<char[]> buffer_;
    std::size_t filled_ = 0;
    std::size_t next_ = 0;
    std::uint64_t given_ = 0;  // entries read from this directory, dot entries too
    bool first_ = false;
    unsigned char entry_type_ = 0;
    std::uint64_t entry_inode_ = 0;
    std::string_view name_;  // the entry's NUL follows it: data() is a C string
    int error_ = 0;
};

}  // namespace platform
