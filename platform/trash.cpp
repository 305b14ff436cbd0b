#include "platform/trash.h"

#include "platform/dir_search.h"
#include "platform/path.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <linux/openat2.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace platform {

namespace {

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Fd& operator=(Fd&& o) noexcept {
        std::swap(fd_, o.fd_);
        return *this;
    }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

FolderId id_of(const struct stat& st) { return {static_cast<std::uint64_t>(st.st_dev), st.st_ino}; }

// The mount an open file is on; 0 where the kernel cannot say (before 5.8).
std::uint64_t mount_of(int fd) {
    struct statx st {};
    if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_MNT_ID, &st) != 0) return 0;
    return (st.stx_mask & STATX_MNT_ID) ? st.stx_mnt_id : 0;
}

bool same_mount(int a, int b) {
    struct stat sa {
    }, sb{};
    if (::fstat(a, &sa) != 0 || ::fstat(b, &sb) != 0 || sa.st_dev != sb.st_dev) return false;
    const std::uint64_t ma = mount_of(a), mb = mount_of(b);
    return ma == 0 || mb == 0 || ma == mb;
}

std::atomic<bool> no_openat2{false};

// One entry of `dir`, a directory reached without following any link: the
// kernel's own refusal where it has openat2, O_NOFOLLOW otherwise.
int open_entry(int dir, const std::string& name, int access) {
    const int flags = access | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;  // openat2 takes no more with O_PATH
    if (!no_openat2.load(std::memory_order_relaxed)) {
        struct open_how how {};
        how.flags = static_cast<std::uint64_t>(flags);
        how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | RESOLVE_BENEATH;
        const long fd = ::syscall(SYS_openat2, dir, name.c_str(), &how, sizeof how);
        if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return static_cast<int>(fd);
        no_openat2.store(true, std::memory_order_relaxed);
    }
    return ::openat(dir, name.c_str(), flags);
}

// A directory entry of `dir` made (0700) when missing and opened; -1 with
// errno, ENOTDIR for a link or a file. `made` says whether this call made it.
int make_entry(int dir, const std::string& name, bool& made) {
    made = ::mkdirat(dir, name.c_str(), 0700) == 0;
    if (!made && errno != EEXIST) return -1;
    const int fd = open_entry(dir, name, O_RDONLY);
    if (fd < 0 && errno == ELOOP) errno = ENOTDIR;
    return fd;
}

bool owned_only_by_user(const struct stat& st, bool exactly_0700) {
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
    return exactly_0700 ? (st.st_mode & 07777) == 0700 : (st.st_mode & 022) == 0;
}

// The kernel's name for an open directory; "" when it has none to give.
std::string path_of(int fd) {
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    std::string buf(PATH_MAX, '\0');
    const ssize_t n = ::readlink(link.c_str(), buf.data(), buf.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= buf.size() || buf[0] != '/') return {};
    buf.resize(static_cast<std::size_t>(n));
    return buf;
}

std::string parent_text(const std::string& dir) {
    const std::size_t slash = dir.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : dir.substr(0, slash);
}

// The home folder and every folder holding it, by identity: `HOME` and the
// password database's home, resolved by the kernel, then each ".." up to
// the root. A home that does not exist yet protects what would hold it.
std::vector<FolderId> home_and_above() {
    std::vector<std::string> homes;
    if (const char* env = std::getenv("HOME"); env && *env) homes.emplace_back(env);
    std::vector<char> buf(16384);
    struct passwd pw {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir && *found->pw_dir)
        homes.emplace_back(found->pw_dir);
    std::vector<FolderId> ids;
    for (std::string home : homes) {
        home = without_trailing_slashes(home);
        Fd dir;
        while (!home.empty()) {
            dir = Fd(::open(home.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
            if (dir || home == "/" || (errno != ENOENT && errno != ENOTDIR)) break;
            home = parent_text(home);
        }
        for (int depth = 0; dir && depth < 4096; ++depth) {
            struct stat st {};
            if (::fstat(dir.get(), &st) != 0) break;
            const FolderId id = id_of(st);
            bool seen = false;
            for (const FolderId& known : ids) seen = seen || known == id;
            if (!seen) ids.push_back(id);
            Fd up(::openat(dir.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
            struct stat above {};
            if (!up || ::fstat(up.get(), &above) != 0 || id_of(above) == id) break;
            dir = std::move(up);
        }
    }
    return ids;
}

// The target, found again from the count's root and checked step by step.
struct Found {
    TrashOutcome outcome;
    Fd root;    // the counted root, open
    Fd folder;  // the folder itself
};

// The root as the count opened it; its identity says whether it is the same
// directory, whatever its path now leads through. Null, with `out` saying
// why, when it is gone or another.
Fd open_counted_root(const std::string& root, const FolderId& counted, TrashOutcome& out) {
    Fd fd(open_directory(root));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0) {
        out.status = TrashStatus::RootGone;
        out.error = errno;
        return Fd();
    }
    if (id_of(st) != counted) {
        out.status = TrashStatus::RootReplaced;
        return Fd();
    }
    return fd;
}

// The entry `name` in `parent`, never through a link; false, with `out`
// saying why, when it is gone or cannot be looked at.
bool examine_entry(int parent, const std::string& name, struct stat& st, TrashOutcome& out) {
    if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return true;
    out.status = errno == ENOENT ? TrashStatus::Gone : TrashStatus::RootGone;
    out.error = errno;
    return false;
}

Found find(const TrashTarget& target) {
    Found found;
    TrashOutcome& out = found.outcome;
    const std::string& name = target.name;
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos || !target.root_id.known() ||
        !target.id.known() || target.root.empty() || target.root_id == target.id) {
        out.status = TrashStatus::NotOffered;
        return found;
    }
    found.root = open_counted_root(target.root, target.root_id, out);
    if (!found.root) return found;
    struct stat st {};
    if (!examine_entry(found.root.get(), name, st, out)) return found;
    if (!S_ISDIR(st.st_mode)) {
        out.status = TrashStatus::NotAFolder;
        return found;
    }
    found.folder = Fd(open_entry(found.root.get(), name, O_PATH));
    if (!found.folder) {
        out.error = errno;
        out.status = errno == ENOENT                                        ? TrashStatus::Gone
                     : errno == ELOOP || errno == ENOTDIR || errno == EXDEV ? TrashStatus::NotAFolder
                                                                            : TrashStatus::RootGone;
        return found;
    }
    if (::fstat(found.folder.get(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        out.status = TrashStatus::NotAFolder;
        return found;
    }
    if (id_of(st) != target.id) {
        out.status = TrashStatus::Replaced;
        return found;
    }
    if (!same_mount(found.folder.get(), found.root.get())) {
        out.status = TrashStatus::MountPoint;
        return found;
    }
    for (const FolderId& id : home_and_above())
        if (id == target.id) {
            out.status = TrashStatus::Home;
            return found;
        }
    out.status = TrashStatus::Moved;
    return found;
}

// A trash: the folder holding files/ and info/, both open.
struct TrashPlace {
    TrashOutcome outcome;  // Moved when there is one
    Fd files;
    Fd info;
    std::string dir;  // its path, for the messages
    std::string top;  // the mount's top for a mount's trash; "" for the home trash
};

std::string home_trash_path() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && data[0] == '/') return without_trailing_slashes(data) + "/Trash";
    const char* home = std::getenv("HOME");
    const std::string base = without_trailing_slashes(home && *home ? home : "/");
    return (base == "/" ? "" : base) + "/.local/share/Trash";
}

// mkdir -p, 0700, for the user's own trash path.
int make_directories(const std::string& path) {
    struct stat st {};
    if (path.empty() || path == "/") return 0;
    if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    if (const int error = make_directories(parent_text(path))) return error;
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    if (::stat(path.c_str(), &st) != 0) return errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

// files/ and info/ of an open trash, folders of the user's alone.
void open_parts(int trash, TrashPlace& place) {
    for (const char* part : {"files", "info"}) {
        bool made = false;
        Fd fd(make_entry(trash, part, made));
        struct stat st {};
        if (!fd || ::fstat(fd.get(), &st) != 0 || !owned_only_by_user(st, false)) {
            place.outcome.status = TrashStatus::TrashUnusable;
            place.outcome.error = fd ? EPERM : errno;
            place.outcome.path = place.dir + "/" + part;
            return;
        }
        (part[0] == 'f' ? place.files : place.info) = std::move(fd);
    }
    place.outcome.status = TrashStatus::Moved;
}

// The top of the mount `dir` is on: ".." while it stays on that mount.
Fd mount_top(int dir) {
    Fd top(::openat(dir, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (int depth = 0; top && depth < 4096; ++depth) {
        Fd up(::openat(top.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat here {
        }, above{};
        if (!up || ::fstat(top.get(), &here) != 0 || ::fstat(up.get(), &above) != 0) break;
        if (id_of(here) == id_of(above) || !same_mount(top.get(), up.get())) break;
        top = std::move(up);
    }
    return top;
}

// $topdir/.Trash/UID when .Trash is sticky and no link and UID is the
// user's own, 0700 (made so when missing); else $topdir/.Trash-UID, the
// user's own, 0700, made so when missing.
Fd volume_trash(int top, const std::string& top_path, TrashOutcome& out, std::string& dir) {
    const std::string uid = std::to_string(::getuid());
    const std::string prefix = top_path == "/" ? "" : top_path;
    Fd shared(open_entry(top, ".Trash", O_PATH));
    struct stat st {};
    // Its owner may rename what is in it, so only the administrator's (or the
    // user's own) will do: another user's could hide the user's trash.
    if (shared && ::fstat(shared.get(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) &&
        (st.st_uid == 0 || st.st_uid == ::geteuid())) {
        bool made = false;
        Fd own(make_entry(shared.get(), uid, made));
        if (own && made) ::fchmod(own.get(), 0700);
        if (own && ::fstat(own.get(), &st) == 0 && owned_only_by_user(st, true)) {
            dir = prefix + "/.Trash/" + uid;
            return own;
        }
    }
    dir = prefix + "/.Trash-" + uid;
    bool made = false;
    Fd own(make_entry(top, ".Trash-" + uid, made));
    if (!own) {
        out.status = TrashStatus::NoVolumeTrash;
        out.error = errno;
        out.path = dir;
        return {};
    }
    if (made) ::fchmod(own.get(), 0700);
    if (::fstat(own.get(), &st) != 0 || !owned_only_by_user(st, true)) {
        out.status = TrashStatus::VolumeTrashNotOwn;
        out.path = dir;
        return {};
    }
    return own;
}

// `folder`: the counted root, on the mount of the folder to be moved.
TrashPlace trash_for(int folder) {
    TrashPlace place;
    TrashOutcome& out = place.outcome;
    // The home trash serves the mount it is on, or would be on once made.
    const std::string home = home_trash_path();
    std::string existing = home;
    Fd probe;
    while (!(probe = Fd(::open(existing.c_str(), O_PATH | O_CLOEXEC))) && existing != "/")
        existing = parent_text(existing);
    if (probe && same_mount(probe.get(), folder)) {
        place.dir = home;
        if (const int error = make_directories(home)) {
            out.status = TrashStatus::HomeTrashUnmade;
            out.error = error;
            out.path = home;
            return place;
        }
        Fd trash(::open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!trash) {
            out.status = TrashStatus::HomeTrashUnmade;
            out.error = errno;
            out.path = home;
            return place;
        }
        open_parts(trash.get(), place);
        return place;
    }
    const Fd top = mount_top(folder);
    if (!top) {
        out.status = TrashStatus::NoVolumeTrash;
        out.error = errno;
        return place;
    }
    place.top = path_of(top.get());
    if (place.top.empty()) place.top = "/";
    out.top = place.top;
    const Fd trash = volume_trash(top.get(), place.top, out, place.dir);
    if (!trash) return place;
    open_parts(trash.get(), place);
    out.top = place.top;
    return place;
}

std::string deletion_date() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

// Writes the .trashinfo for `name`, taken by O_EXCL so that two programs
// trashing at once never share one; 0 or the errno.
int write_info(int info, const std::string& name, const std::string& body) {
    const std::string file = name + ".trashinfo";
    const int fd = ::openat(info, file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    const bool written = ::write(fd, body.data(), body.size()) == static_cast<ssize_t>(body.size());
    const int write_error = written ? 0 : (errno ? errno : EIO);
    const int close_error = ::close(fd) == 0 ? 0 : errno;
    if (write_error || close_error) {
        ::unlinkat(info, file.c_str(), 0);
        return write_error ? write_error : close_error;
    }
    return 0;
}

// A rename that never replaces what is there; file systems without
// RENAME_NOREPLACE get a look first.
int rename_no_replace(int from_dir, const std::string& from, int to_dir, const std::string& to) {
    if (::renameat2(from_dir, from.c_str(), to_dir, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    struct stat st {};
    if (::fstatat(to_dir, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
    return ::renameat(from_dir, from.c_str(), to_dir, to.c_str()) == 0 ? 0 : errno;
}

// The name in the Trash for the n-th try, short enough for NAME.trashinfo.
std::string trash_name(const std::string& name, int n) {
    const std::string suffix = n == 1 ? "" : "." + std::to_string(n);
    const std::size_t room = NAME_MAX - (sizeof ".trashinfo" - 1) - suffix.size();
    return name.substr(0, room) + suffix;
}

}  // namespace

std::string trash_path_encoding(const std::string& bytes) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '.' ||
            b == '_' || b == '~' || b == '/') {
            out += c;
        } else {
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 15];
        }
    }
    return out;
}

TrashOutcome check_trashable(const TrashTarget& target) { return find(target).outcome; }

namespace {

// Moves the entry `name` of the open folder `parent`, open itself as
// `entry` with the identity `id`, into the trash of its mount.
TrashOutcome move_entry(int parent, const std::string& parent_path, int entry, const std::string& name,
                        const FolderId& id) {
    TrashPlace place = trash_for(parent);
    if (!place.outcome.ok()) return place.outcome;
    TrashOutcome out;
    out.top = place.top;
    if (!same_mount(place.files.get(), entry)) {
        out.status = TrashStatus::AnotherVolume;
        return out;
    }

    // The path recorded is the kernel's for the parent, so that it leads back
    // to where the entry was; a mount's trash records it from the top.
    std::string root = path_of(parent);
    if (root.empty()) root = without_trailing_slashes(parent_path);
    std::string recorded = (root == "/" ? "" : root) + "/" + name;
    if (place.top == "/") recorded = recorded.substr(1);
    else if (!place.top.empty() && recorded.rfind(place.top + "/", 0) == 0)
        recorded = recorded.substr(place.top.size() + 1);
    const std::string body =
        "[Trash Info]\nPath=" + trash_path_encoding(recorded) + "\nDeletionDate=" + deletion_date() + "\n";

    // A name free in both files/ and info/: an orphan in either takes the next.
    for (int n = 1; n < 10000; ++n) {
        const std::string trashed = trash_name(name, n);
        struct stat st {};
        if (::fstatat(place.files.get(), trashed.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) continue;
        if (const int error = write_info(place.info.get(), trashed, body)) {
            if (error == EEXIST) continue;
            out.status = TrashStatus::InfoUnwritten;
            out.error = error;
            return out;
        }
        const std::string info = trashed + ".trashinfo";
        if (const int error = rename_no_replace(parent, name, place.files.get(), trashed)) {
            ::unlinkat(place.info.get(), info.c_str(), 0);
            if (error == EEXIST) continue;
            out.status = error == EXDEV ? TrashStatus::AnotherVolume : TrashStatus::MoveFailed;
            out.error = error;
            return out;
        }
        // Another folder may have taken the name between the look and the
        // rename; in the Trash, which only the user can write, it holds still.
        if (::fstatat(place.files.get(), trashed.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && id_of(st) == id) {
            out.status = TrashStatus::Moved;
            out.path = place.dir + "/files/" + trashed;
            return out;
        }
        // Whoever swapped may hold the name for a moment: a few tries.
        int back = -1;
        for (int tries = 0; tries < 100 && back != 0; ++tries) {
            if (tries > 0) ::usleep(100);
            back = rename_no_replace(place.files.get(), trashed, parent, name);
            if (back != 0 && back != EEXIST) break;
        }
        if (back == 0) {
            ::unlinkat(place.info.get(), info.c_str(), 0);
            out.status = TrashStatus::SwappedPutBack;
            return out;
        }
        out.status = TrashStatus::SwappedLeftInTrash;
        out.path = place.dir + "/files/" + trashed;
        return out;
    }
    out.status = TrashStatus::MoveFailed;
    out.error = EEXIST;
    return out;
}

// The file found again from the count's root, folder by folder, each opened
// from the one before without following a link and checked against the
// count's identity.
struct FoundFile {
    TrashOutcome outcome;
    Fd parent;  // the file's folder, open
    Fd file;    // the file itself (O_PATH)
    std::string parent_path;
};

FoundFile find_file(const TrashFileTarget& target) {
    FoundFile found;
    TrashOutcome& out = found.outcome;
    const auto plain_name = [](const std::string& n) {
        return !n.empty() && n != "." && n != ".." && n.find('/') == std::string::npos;
    };
    bool named = plain_name(target.name) && target.root_id.known() && target.id.known() && !target.root.empty();
    for (const auto& [folder, id] : target.folders) named = named && plain_name(folder) && id.known();
    if (!named) {
        out.status = TrashStatus::NotOffered;
        return found;
    }
    found.parent = open_counted_root(target.root, target.root_id, out);
    if (!found.parent) return found;
    struct stat st {};
    found.parent_path = without_trailing_slashes(target.root);
    for (const auto& [folder, id] : target.folders) {
        Fd next(open_entry(found.parent.get(), folder, O_PATH));
        if (!next || ::fstat(next.get(), &st) != 0 || id_of(st) != id || !same_mount(next.get(), found.parent.get())) {
            out.status = TrashStatus::FolderChanged;
            out.error = next ? 0 : errno;
            out.path = found.parent_path + "/" + folder;
            return found;
        }
        found.parent = std::move(next);
        found.parent_path += "/" + folder;
    }
    const int parent = found.parent.get();
    if (!examine_entry(parent, target.name, st, out)) return found;
    if (!S_ISREG(st.st_mode)) {
        out.status = TrashStatus::NotAFile;
        return found;
    }
    // O_PATH with O_NOFOLLOW opens a link itself, which the test below refuses.
    found.file = Fd(::openat(parent, target.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!found.file || ::fstat(found.file.get(), &st) != 0) {
        out.status = errno == ENOENT ? TrashStatus::Gone : TrashStatus::RootGone;
        out.error = errno;
        return found;
    }
    if (!S_ISREG(st.st_mode)) {
        out.status = TrashStatus::NotAFile;
        return found;
    }
    if (id_of(st) != target.id) {
        out.status = TrashStatus::Replaced;
        return found;
    }
    if (st.st_size != target.size || static_cast<std::int64_t>(st.st_mtim.tv_sec) != target.mtime) {
        out.status = TrashStatus::Changed;
        return found;
    }
    if (!same_mount(found.file.get(), parent)) {
        out.status = TrashStatus::MountPoint;
        return found;
    }
    out.status = TrashStatus::Moved;
    return found;
}

}  // namespace

TrashOutcome move_folder_to_trash(const TrashTarget& target) {
    Found found = find(target);
    if (!found.outcome.ok()) return found.outcome;
    return move_entry(found.root.get(), target.root, found.folder.get(), target.name, target.id);
}

TrashOutcome check_file_trashable(const TrashFileTarget& target) { return find_file(target).outcome; }

TrashOutcome move_file_to_trash(const TrashFileTarget& target) {
    FoundFile found = find_file(target);
    if (!found.outcome.ok()) return found.outcome;
    return move_entry(found.parent.get(), found.parent_path, found.file.get(), target.name, target.id);
}

}  // namespace platform
