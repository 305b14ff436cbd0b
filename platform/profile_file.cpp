#include "platform/profile_file.h"
#include "platform/path.h"
#include "platform/program_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace platform {

namespace {

std::string_view trim(std::string_view s) {
    constexpr std::string_view blanks = " \t";
    const auto first = s.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The name of a "[name]" line; nullopt for any other line.
std::optional<std::string_view> header_name(std::string_view text) {
    const auto t = trim(text);
    if (t.empty() || t.front() != '[') return std::nullopt;
    const auto close = t.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    return trim(t.substr(1, close - 1));
}

struct KeyLine {
    std::string_view key;
    std::string_view value;
};

// A "key=value" line; comments (";"), headers and lines without "=" are none.
std::optional<KeyLine> key_line(std::string_view text) {
    const auto t = trim(text);
    if (t.empty() || t.front() == ';' || t.front() == '[') return std::nullopt;
    const auto eq = t.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    return KeyLine{trim(t.substr(0, eq)), trim(t.substr(eq + 1))};
}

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

// Where the file lives once links are followed: a settings file that is a
// link (dotfile managers do this) stays one, and the file it names is the
// one replaced.
std::string resolved(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* real = realpath(path.c_str(), nullptr)) {
            std::string target = real;
            std::free(real);
            return target;
        }
    }
    return path;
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

Stamp stamp_now(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? Stamp::of(st) : Stamp{};
}

// The file's bytes and stamp. A missing file reads as empty; false for a file
// that cannot be read or is not a regular file.
bool read_whole(const std::string& path, std::string& bytes, Stamp& stamp, struct stat& st) {
    bytes.clear();
    stamp = {};
    // O_NONBLOCK: a FIFO put where the file should be must not hang the program.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (ok) stamp = Stamp::of(st);
    char buffer[65536];
    while (ok) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return ok;
}

// Our own instances take turns at a save through a lock file beside the
// settings file. A lock that stays taken (a hung instance) is waited for a
// while, then the save goes on: the check before the rename still holds.
class SaveLock {
public:
    explicit SaveLock(const std::string& target) {
        const std::string path = directory_part(target) + "." + file_name_part(target) + ".lock";
        fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd_ < 0) fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd_ < 0) return;  // a folder we cannot write: the save fails on its own
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= give_up) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    ~SaveLock() {
        if (fd_ >= 0) close(fd_);  // closing lets go of the lock
    }
    SaveLock(const SaveLock&) = delete;
    SaveLock& operator=(const SaveLock&) = delete;

private:
    int fd_ = -1;
};

// Our temporary files: .<base>.<pid>-<anything>.tmp (see create_temp_beside).
// One whose process is gone, or that is over a minute old, was left by a
// save that was killed; nothing else will ever remove it.
void remove_stale_temps(const std::string& target) {
    const std::string folder = directory_part(target);
    const std::string prefix = "." + file_name_part(target) + ".";
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return;
    const auto now = std::chrono::system_clock::now();
    while (const dirent* entry = readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name.size() <= prefix.size() + 4 || name.substr(0, prefix.size()) != prefix ||
            name.substr(name.size() - 4) != ".tmp")
            continue;
        const std::string_view rest = name.substr(prefix.size(), name.size() - prefix.size() - 4);
        const auto dash = rest.find('-');
        if (dash == 0 || dash == std::string_view::npos || dash > 9 ||
            rest.substr(0, dash).find_first_not_of("0123456789") != std::string_view::npos)
            continue;
        const pid_t pid = static_cast<pid_t>(std::stol(std::string(rest.substr(0, dash))));
        const std::string path = folder + std::string(name);
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        const bool gone = pid > 0 && kill(pid, 0) != 0 && errno == ESRCH;
        const auto modified =
            std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
        if (gone || now - modified > std::chrono::minutes(1)) unlink(path.c_str());
    }
    closedir(dir);
}

// A fresh file beside `target`, made with O_EXCL so that nothing else is hit.
int create_temp_beside(const std::string& target, std::string& temp) {
    const std::string folder = directory_part(target);
    const std::string base = file_name_part(target);
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto tick = std::chrono::steady_clock::now().time_since_epoch().count();
        temp = folder + "." + base + "." + std::to_string(getpid()) + "-" + std::to_string(++counter) + "-" +
               std::to_string(tick % 1000000007) + ".tmp";
        const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// The rename is only as lasting as the folder's own entry.
void sync_folder(const std::string& target) {
    const std::string folder = directory_part(target);
    const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

bool valid(const ProfileFile::Edit& e) {
    if (breaks_lines(e.section) || e.section.find(']') != std::string::npos) return false;
    const std::string_view key = e.key;
    if (key.empty() || breaks_lines(key) || key.find('=') != std::string_view::npos || trim(key) != key ||
        key.front() == ';' || key.front() == '[')
        return false;
    return !breaks_lines(e.value);
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

ProfileFile::Content ProfileFile::parse(const std::string& bytes) {
    Content content;
    std::string_view rest = bytes;
    if (rest.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
        content.byte_order_mark = true;
        rest.remove_prefix(kByteOrderMark.size());
    }
    // A line ends at "\n", "\r\n" or a lone "\r".
    while (!rest.empty()) {
        const auto at = rest.find_first_of("\r\n");
        if (at == std::string_view::npos) {
            content.lines.push_back({std::string(rest), ""});
            break;
        }
        const std::size_t end_size = rest[at] == '\r' && at + 1 < rest.size() && rest[at + 1] == '\n' ? 2 : 1;
        content.lines.push_back({std::string(rest.substr(0, at)), std::string(rest.substr(at, end_size))});
        rest.remove_prefix(at + end_size);
    }
    return content;
}

ProfileFile::ProfileFile(std::string path) : path_(std::move(path)) {
    std::string bytes;
    Stamp stamp;
    struct stat st {};
    writable_ = read_whole(path_, bytes, stamp, st);
    if (writable_) content_ = parse(bytes);
}

std::optional<std::string> ProfileFile::find(std::string_view section, std::string_view key) const {
    bool in_section = false;
    for (const Line& line : content_.lines) {
        if (const auto name = header_name(line.text)) {
            in_section = same_name(*name, section);
        } else if (in_section) {
            const auto entry = key_line(line.text);
            if (entry && same_name(entry->key, key)) return std::string(entry->value);
        }
    }
    return std::nullopt;
}

std::string ProfileFile::read_string(std::string_view section, std::string_view key, std::string_view default_value,
                                     std::string::size_type max_len) const {
    std::string value = find(section, key).value_or(std::string(default_value));
    if (value.size() > max_len) value.resize(max_len);
    return value;
}

void ProfileFile::apply(Content& content, const Edit& edit) {
    std::vector<Line>& lines = content.lines;
    // The key's first line, and the line a new key would follow: the last key
    // (or the header) of the section's first header.
    constexpr auto none = std::string::npos;
    std::size_t at = none, after = none;
    bool in_section = false, in_first = false, seen_section = false;
    for (std::size_t i = 0; i < lines.size() && at == none; ++i) {
        if (const auto name = header_name(lines[i].text)) {
            in_section = same_name(*name, edit.section);
            in_first = in_section && !seen_section;
            seen_section = seen_section || in_section;
            if (in_first) after = i;
        } else if (in_section) {
            const auto entry = key_line(lines[i].text);
            if (!entry) continue;
            if (in_first) after = i;
            if (same_name(entry->key, edit.key)) at = i;
        }
    }

    const std::string text = edit.key + "=" + edit.value;
    std::string end = "\n";  // the file's own line end
    for (const Line& line : lines)
        if (!line.end.empty()) {
            end = line.end;
            break;
        }
    if (at != none) {
        lines[at].text = text;
    } else if (after != none) {
        if (lines[after].end.empty()) lines[after].end = end;
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(after) + 1, Line{text, end});
    } else {
        if (!lines.empty() && lines.back().end.empty()) lines.back().end = end;
        lines.push_back({"[" + edit.section + "]", end});
        lines.push_back({text, end});
    }
}

// One save is one replace: the new file is written beside the old one,
// flushed to disk and renamed over it, so the file is either the old one or
// the new one, never a mix, and never half of one save and half of another.
bool ProfileFile::write_strings(const std::vector<Edit>& edits) {
    if (!writable_) return false;
    for (const Edit& e : edits)
        if (!valid(e)) return false;

    const std::string target = resolved(path_);
    SaveLock lock(target);
    remove_stale_temps(target);
    // Someone else (another program, or an instance that could not get the
    // lock) may replace the file while we write ours: then start again from
    // what they wrote, so that their lines are kept.
    for (int attempt = 0; attempt < 20; ++attempt) {
        std::string bytes;
        Stamp stamp;
        struct stat st {};
        if (!read_whole(target, bytes, stamp, st)) return false;
        const Content before = parse(bytes);
        Content after = before;
        for (const Edit& e : edits) apply(after, e);
        if (after == before) {
            content_ = after;
            return true;
        }
        if (stamp.exists && faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
            return false;  // a read-only file is not replaced behind its owner's back

        std::string temp;
        const int fd = create_temp_beside(target, temp);
        if (fd < 0) return false;
        std::string data = after.byte_order_mark ? std::string(kByteOrderMark) : std::string();
        for (const Line& line : after.lines) data += line.text + line.end;
        // The owner first: a change of owner clears the set-id bits the mode
        // then puts back. Someone else's file stays theirs when root saves it;
        // a user who may not give a file away keeps it, as any editor would.
        bool ok = true;
        if (stamp.exists) {
            struct stat made {};
            if (fstat(fd, &made) == 0 && (made.st_uid != st.st_uid || made.st_gid != st.st_gid))
                (void)!fchown(fd, st.st_uid, st.st_gid);
            ok = fchmod(fd, st.st_mode & 07777) == 0;
        }
        ok = ok && write_all(fd, data) && fsync(fd) == 0;
        ok = close(fd) == 0 && ok;
        if (ok && before_replace_hook) before_replace_hook(target);
        if (ok && !(stamp_now(target) == stamp)) {
            unlink(temp.c_str());
            continue;
        }
        ok = ok && rename(temp.c_str(), target.c_str()) == 0;
        if (!ok) {
            unlink(temp.c_str());
            return false;
        }
        sync_folder(target);
        content_ = std::move(after);
        return true;
    }
    return false;
}

}  // namespace platform
