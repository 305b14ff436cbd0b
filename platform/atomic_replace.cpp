#include "platform/atomic_replace.h"
#include "platform/path.h"
#include "platform/program_file.h"

#include <dirent.h>
#include <limits.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace platform {

namespace {

bool write_all(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}


// What tells one version of the file from the next.
struct Stamp {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};

    static Stamp of(const struct stat& st) { return {true, st.st_dev, st.st_ino, st.st_size, st.st_mtim}; }
    bool operator==(const Stamp& o) const {
        if (exists != o.exists) return false;
        return !exists || (dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
                           mtime.tv_nsec == o.mtime.tv_nsec);
    }
};

Stamp stamp_at(int folder, const std::string& name) {
    struct stat st {};
    return fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? Stamp::of(st) : Stamp{};
}

// The bytes of the open file `fd`, from its start: false for something that
// is not a regular file or is over `max_size`.
bool read_from(int fd, off_t max_size, std::string& bytes, struct stat& st) {
    bytes.clear();
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > max_size) return false;
    char buffer[65536];
    for (;;) {
        // One byte past the limit tells a file that grew past it.
        const std::size_t room = static_cast<std::size_t>(max_size) + 1 - bytes.size();
        const ssize_t n = pread(fd, buffer, std::min(sizeof buffer, room), static_cast<off_t>(bytes.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        bytes.append(buffer, static_cast<std::size_t>(n));
        if (bytes.size() > static_cast<std::size_t>(max_size)) return false;
    }
}

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0) close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// Where a save writes: the folder, held open, and the file's name in it.
// Every step of the save is made relative to the folder, so nothing it does
// can land outside it, whatever is renamed or linked meanwhile.
struct Place {
    Descriptor folder;
    std::string name;
    std::string path;  // for the test hook only
};

// A link is followed only when it belongs to the user saving, or to root (an
// administrator's link is trusted by everyone): root running with another
// user's configuration folder must not be led by that user's link to write,
// as root, into a file of root's.
bool link_trusted(const struct stat& st) { return st.st_uid == geteuid() || st.st_uid == 0; }
// And what a link names must be the saver's own.
bool owned_by_saver(const struct stat& st) { return st.st_uid == geteuid(); }

// Opens the folder `folder_path` names. When the folder itself is a link,
// the link must be trusted and the folder it names the user's own.
bool open_folder(const std::string& folder_path, Descriptor& folder) {
    const std::string path = folder_path.empty() ? "." : without_trailing_slashes(folder_path);
    struct stat link {};
    if (lstat(path.c_str(), &link) != 0) return false;
    if (!S_ISLNK(link.st_mode)) {
        folder.reset(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        return folder.get() >= 0;
    }
    if (!link_trusted(link)) return false;
    folder.reset(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat opened {
    }, again{};
    // The link opened through is the one checked, and not one put there since.
    return folder.get() >= 0 && fstat(folder.get(), &opened) == 0 && owned_by_saver(opened) &&
           lstat(path.c_str(), &again) == 0 && again.st_ino == link.st_ino && again.st_dev == link.st_dev &&
           link_trusted(again);
}

// Where a trusted link points, when what it names is the user's own: the
// folder, with every link in its path resolved (so a link put there since is
// not followed), and the file's name in it. The file exists and is the
// user's, or, for a link to nothing yet, the user's folder holds nothing
// under that name (the save makes the file there).
bool open_link_target(const std::string& link_path, int link_folder, const std::string& link_name, Place& place) {
    std::string target;
    if (char* real = realpath(link_path.c_str(), nullptr)) {
        target = real;
        std::free(real);
    } else {
        if (errno != ENOENT) return false;
        char text[PATH_MAX];
        const ssize_t n = readlinkat(link_folder, link_name.c_str(), text, sizeof text);
        if (n <= 0 || n >= static_cast<ssize_t>(sizeof text)) return false;
        target.assign(text, static_cast<std::size_t>(n));
        if (target.front() != '/') target = directory_part(link_path) + target;
    }
    place.name = file_name_part(target);
    place.path = target;
    std::string folder = directory_part(target);
    if (place.name.empty() || place.name == "." || place.name == "..") return false;
    char* real_folder = realpath(folder.empty() ? "." : folder.c_str(), nullptr);
    if (!real_folder) return false;
    folder = real_folder;
    std::free(real_folder);
    place.folder.reset(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (place.folder.get() < 0) return false;
    if (fstatat(place.folder.get(), place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return owned_by_saver(st);
    return errno == ENOENT && fstat(place.folder.get(), &st) == 0 && owned_by_saver(st);
}

// The place of `path`. A settings file that is a link (dotfile managers make
// them) stays one and the file it names is the one replaced, but only when
// the link is trusted and that file belongs to the user saving; false
// otherwise, and for a folder that cannot be opened.
bool locate(const std::string& path, Place& place) {
    if (!open_folder(directory_part(path), place.folder)) return false;
    place.name = file_name_part(path);
    place.path = path;
    struct stat link {};
    if (fstatat(place.folder.get(), place.name.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(link.st_mode))
        return true;
    if (!link_trusted(link)) return false;
    Place linked;
    if (!open_link_target(path, place.folder.get(), place.name, linked)) return false;
    place.folder.reset(dup(linked.folder.get()));
    place.name = linked.name;
    place.path = linked.path;
    return place.folder.get() >= 0;
}

// When a lock stayed taken (a hung instance, or some other program holding
// it), the time the save gave up on it: the saves that follow soon after
// (the second save of the same close) do not wait for it again.
struct StuckLock {
    std::mutex mutex;
    Stamp file;  // the lock file; its times tell a new file of the same inode
    std::chrono::steady_clock::time_point since{};
};
StuckLock& stuck_lock() {
    static StuckLock stuck;
    return stuck;
}

// Our own instances take turns at a save through a lock file beside the
// settings file. A lock that stays taken is waited for a second at most,
// then the save goes on without it: the rename is atomic all the same, and
// the checks around it keep another writer's lines. The lock file is never
// followed through a link, and only a regular file is taken as one.
class SaveLock {
public:
    SaveLock(int folder, const std::string& name) {
        const std::string lock_name = "." + name + ".lock";
        constexpr int kFlags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
        fd_.reset(openat(folder, lock_name.c_str(), O_RDWR | O_CREAT | kFlags, 0666));
        if (fd_.get() < 0 && errno != ELOOP) fd_.reset(openat(folder, lock_name.c_str(), O_RDONLY | kFlags));
        struct stat st {};
        if (fd_.get() < 0 || fstat(fd_.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
            fd_.reset();
            return;  // a folder we cannot write makes the save fail on its own
        }
        // The lock file is never written: its change time tells it apart
        // from a later file that gets the same inode.
        Stamp lock_file = Stamp::of(st);
        lock_file.mtime = st.st_ctim;
        StuckLock& stuck = stuck_lock();
        const auto now = std::chrono::steady_clock::now();
        bool wait = true;
        {
            const std::lock_guard<std::mutex> guard(stuck.mutex);
            wait = !(stuck.file == lock_file && now - stuck.since < std::chrono::seconds(30));
        }
        const auto give_up = now + (wait ? std::chrono::seconds(1) : std::chrono::seconds(0));
        while (flock(fd_.get(), LOCK_EX | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= give_up) {
                const std::lock_guard<std::mutex> guard(stuck.mutex);
                stuck.file = lock_file;
                stuck.since = std::chrono::steady_clock::now();
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        const std::lock_guard<std::mutex> guard(stuck.mutex);
        if (stuck.file == lock_file) stuck.file = {};
    }
    SaveLock(const SaveLock&) = delete;
    SaveLock& operator=(const SaveLock&) = delete;

private:
    Descriptor fd_;  // closing it lets go of the lock
};

// Our temporary files: .<base>.<pid>-<anything>.tmp (see create_temp_beside).
// One whose process is gone, or that is over a minute old, was left by a
// save that was killed; nothing else will ever remove it.
void remove_stale_temps(int folder, const std::string& base) {
    const std::string prefix = "." + base + ".";
    DIR* dir = fdopendir(openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) return;
    const auto now = std::chrono::system_clock::now();
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() <= prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - 4, 4, ".tmp") != 0)
            continue;
        const std::string_view rest = std::string_view(name).substr(prefix.size(), name.size() - prefix.size() - 4);
        const auto dash = rest.find('-');
        if (dash == 0 || dash == std::string_view::npos || dash > 9 ||
            rest.substr(0, dash).find_first_not_of("0123456789") != std::string_view::npos)
            continue;
        const pid_t pid = static_cast<pid_t>(std::stol(std::string(rest.substr(0, dash))));
        struct stat st {};
        if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        const bool gone = pid > 0 && kill(pid, 0) != 0 && errno == ESRCH;
        const auto modified =
            std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
        if (gone || now - modified > std::chrono::minutes(1)) unlinkat(folder, name.c_str(), 0);
    }
    closedir(dir);
}

// A fresh file beside the settings file, made with O_EXCL so that nothing
// else is hit.
int create_temp_beside(int folder, const std::string& base, std::string& temp) {
    static std::atomic<unsigned> counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto tick = std::chrono::steady_clock::now().time_since_epoch().count();
        temp = "." + base + "." + std::to_string(getpid()) + "-" + std::to_string(++counter) + "-" +
               std::to_string(tick % 1000000007) + ".tmp";
        const int fd = openat(folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

bool not_supported(int error) { return error == EINVAL || error == ENOSYS || error == ENOTSUP; }

enum class Replaced {
    done,
    changed,  // someone else's version stands in the place: start again from it
    failed,   // nothing changed; `temp` is still ours
    stuck,    // `temp` may hold someone else's version: it stays
};

// Puts the written file `temp` in the place of `name`, which held `read`
// (of which `read_fd` is open) when the save read it, or nothing.
//
// Another program may replace or rewrite the file at any moment. It is
// checked just before the swap; the swap itself is an exchange, so that the
// file that stood there is still at hand afterwards and is checked again:
// when it is not the one read, it goes back, and the save starts again from
// it. What is left unseen is a write into the old file, through a descriptor
// opened before the swap, after that last check.
Replaced replace(int folder, const std::string& temp, const std::string& name, const Stamp& read,
                 const std::string& read_bytes, int read_fd, const struct stat& made, off_t max_size) {
    if (!(stamp_at(folder, name) == read)) return Replaced::changed;
    if (read.exists) {
        struct stat now {};
        if (fstat(read_fd, &now) != 0 || !(Stamp::of(now) == read)) return Replaced::changed;
    }
    const unsigned flags = read.exists ? RENAME_EXCHANGE : RENAME_NOREPLACE;
    if (renameat2(folder, temp.c_str(), folder, name.c_str(), flags) != 0) {
        if (errno == EEXIST || errno == ENOENT) return Replaced::changed;  // made or removed meanwhile
        if (!not_supported(errno)) return Replaced::failed;
        // A file system without either: the check above is the last one.
        return renameat(folder, temp.c_str(), folder, name.c_str()) == 0 ? Replaced::done : Replaced::failed;
    }
    if (!read.exists) return Replaced::done;

    // `temp` now names the file that stood in the place.
    struct stat old {};
    std::string bytes;
    if (fstatat(folder, temp.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && Stamp::of(old) == read &&
        read_from(read_fd, max_size, bytes, old) && Stamp::of(old) == read && bytes == read_bytes) {
        unlinkat(folder, temp.c_str(), 0);
        return Replaced::done;
    }
    // Theirs goes back. Should yet another version have taken the place in
    // between, that one, the newest, goes back instead.
    ino_t expected = made.st_ino;
    for (int swap = 0; swap < 3; ++swap) {
        const ino_t moved = old.st_ino;  // what the next exchange puts in the place
        if (renameat2(folder, temp.c_str(), folder, name.c_str(), RENAME_EXCHANGE) != 0 ||
            fstatat(folder, temp.c_str(), &old, AT_SYMLINK_NOFOLLOW) != 0)
            return Replaced::stuck;
        if (old.st_ino == expected) {
            unlinkat(folder, temp.c_str(), 0);
            return Replaced::changed;
        }
        expected = moved;
    }
    return Replaced::stuck;
}

}  // namespace

bool read_whole_file(const std::string& path, std::int64_t max_size, std::string& bytes) {
    bytes.clear();
    // Only a regular file is opened to be read: opening a device or a FIFO
    // may do something (a watchdog starts, a tape rewinds, a writer waiting
    // on the FIFO goes on), and a link in another user's folder may lead
    // root to one. O_PATH opens nothing; the file it found is then opened
    // itself, not its name again.
    const int found = open(path.c_str(), O_PATH | O_CLOEXEC);
    if (found < 0) return errno == ENOENT;
    struct stat st {};
    int fd = -1;
    if (fstat(found, &st) == 0 && S_ISREG(st.st_mode)) {
        fd = open(("/proc/self/fd/" + std::to_string(found)).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT) {  // no /proc: by the name, and only if it is still that file
            fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            struct stat again {};
            if (fd >= 0 && (fstat(fd, &again) != 0 || again.st_dev != st.st_dev || again.st_ino != st.st_ino)) {
                close(fd);
                fd = -1;
            }
        }
    }
    close(found);
    if (fd < 0) return false;
    const bool ok = read_from(fd, static_cast<off_t>(max_size), bytes, st);
    close(fd);
    return ok;
}

bool replace_file(const std::string& path, std::int64_t max_size, const Rewrite& rewrite,
                  void (*before_replace)(const std::string& target)) {
    const off_t limit = static_cast<off_t>(max_size);
    Place place;
    if (!locate(path, place)) return false;
    const int folder = place.folder.get();
    SaveLock lock(folder, place.name);
    remove_stale_temps(folder, place.name);
    // Someone else (another program, or an instance that could not get the
    // lock) may replace the file while we write ours: then start again from
    // what they wrote, so that their lines are kept.
    for (int attempt = 0; attempt < 20; ++attempt) {
        std::string bytes;
        struct stat st {};
        // Never through a link: one put in the place since it was located
        // is not followed.
        const Descriptor read_fd(openat(folder, place.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (read_fd.get() < 0 && errno != ENOENT) return false;
        if (read_fd.get() >= 0 && !read_from(read_fd.get(), limit, bytes, st)) return false;
        const Stamp stamp = read_fd.get() >= 0 ? Stamp::of(st) : Stamp{};
        const std::optional<std::string> data = rewrite(bytes);
        if (!data) return true;
        if (stamp.exists && faccessat(folder, place.name.c_str(), W_OK, AT_EACCESS) != 0)
            return false;  // a read-only file is not replaced behind its owner's back
        // A file past the limit would never be read again: every setting in
        // it would be lost at the next start.
        if (data->size() > static_cast<std::size_t>(limit)) return false;

        std::string temp;
        const int fd = create_temp_beside(folder, place.name, temp);
        if (fd < 0) return false;
        // The owner first: a change of owner clears the set-id bits the mode
        // then puts back. Someone else's file stays theirs when root saves it;
        // a user who may not give a file away keeps it, as any editor would.
        bool ok = true;
        struct stat made {};
        ok = fstat(fd, &made) == 0;
        if (ok && stamp.exists) {
            if (made.st_uid != st.st_uid || made.st_gid != st.st_gid) (void)!fchown(fd, st.st_uid, st.st_gid);
            ok = fchmod(fd, st.st_mode & 07777) == 0;
        }
        ok = ok && write_all(fd, *data) && fsync(fd) == 0;
        ok = close(fd) == 0 && ok;
        if (ok && before_replace) before_replace(place.path);
        const Replaced replaced =
            ok ? replace(folder, temp, place.name, stamp, bytes, read_fd.get(), made, limit) : Replaced::failed;
        switch (replaced) {
        case Replaced::done:
            fsync(folder);  // the rename is only as lasting as the folder's own entry
            return true;
        case Replaced::changed: unlinkat(folder, temp.c_str(), 0); continue;
        case Replaced::failed: unlinkat(folder, temp.c_str(), 0); return false;
        case Replaced::stuck: return false;
        }
    }
    return false;
}

}  // namespace platform
