#include "app/move_to_trash.h"

#include "app/qt_bytes.h"
#include "platform/path.h"

#include <QUrl>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace app {

namespace {

QString error_text(int error) { return QString::fromStdString(std::generic_category().message(error)); }

std::string home_folder() {
    const char* home = std::getenv("HOME");
    return platform::without_trailing_slashes(home && *home ? home : "/");
}

std::string parent_of(const std::string& dir) {
    const std::size_t slash = dir.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : dir.substr(0, slash);
}

// Closes a descriptor when it goes.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

// A directory made as needed (mode 0700) that must be a real directory, not
// a link; 0, or the errno.
int ensure_directory(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

int ensure_directories(const std::string& path) {
    if (path == "/" || path.empty()) return 0;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    if (const int error = ensure_directories(parent_of(path))) return error;
    return ensure_directory(path);
}

struct TrashPlace {
    std::string dir;     // the trash, holding files/ and info/
    std::string topdir;  // the volume's top for a volume trash; "" for the home trash
    QString reason;      // why there is none
};

std::string home_trash() {
    const char* data = std::getenv("XDG_DATA_HOME");
    const std::string base =
        data && data[0] == '/' ? platform::without_trailing_slashes(data) : home_folder() + "/.local/share";
    return base + "/Trash";
}

// The top directory of the volume holding `dir`: the highest directory above
// it on the same device.
std::string volume_top(const std::string& dir, dev_t dev) {
    std::string top = dir;
    while (top != "/") {
        const std::string up = parent_of(top);
        struct stat st {};
        if (::lstat(up.c_str(), &st) != 0 || st.st_dev != dev) break;
        top = up;
    }
    return top;
}

TrashPlace trash_for(const std::string& folder, dev_t dev) {
    // The home trash serves the volume it is on, or would be on once made.
    const std::string home = home_trash();
    std::string existing = home;
    struct stat st {};
    while (::stat(existing.c_str(), &st) != 0 && existing != "/") existing = parent_of(existing);
    if (st.st_dev == dev) {
        if (const int error = ensure_directories(home)) {
            return {
                "", "",
                QStringLiteral("The home Trash %1 could not be made (%2).").arg(display_text(home), error_text(error))};
        }
        return {home, "", {}};
    }
    const std::string top = volume_top(parent_of(folder), dev);
    const std::string uid = std::to_string(::getuid());
    const std::string prefix = top == "/" ? "" : top;
    // A shared, sticky .Trash made by the administrator, with a folder per user.
    const std::string shared = prefix + "/.Trash";
    if (::lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
        const std::string own = shared + "/" + uid;
        if (ensure_directory(own) == 0) return {own, top, {}};
    }
    const std::string own = prefix + "/.Trash-" + uid;
    if (const int error = ensure_directory(own)) {
        return {"", "",
                QStringLiteral("There is no Trash on its volume (%1): %2 could not be made (%3).")
                    .arg(display_text(top), display_text(own), error_text(error))};
    }
    if (::lstat(own.c_str(), &st) != 0 || st.st_uid != ::getuid()) {
        return {"", "",
                QStringLiteral("There is no Trash on its volume (%1): %2 belongs to someone else.")
                    .arg(display_text(top), display_text(own))};
    }
    return {own, top, {}};
}

std::string deletion_date() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

// Writes info/NAME.trashinfo for a free NAME, taken by O_EXCL so that two
// programs trashing at once never share one; "" when none could be made.
std::string claim_info(const std::string& info_dir, const std::string& base, const std::string& recorded_path,
                       int& error) {
    const std::string body = "[Trash Info]\nPath=" + recorded_path + "\nDeletionDate=" + deletion_date() + "\n";
    for (int n = 1; n < 10000; ++n) {
        const std::string name = n == 1 ? base : base + "." + std::to_string(n);
        const std::string info = info_dir + "/" + name + ".trashinfo";
        const int fd = ::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            error = errno;
            return {};
        }
        const bool written = ::write(fd, body.data(), body.size()) == static_cast<ssize_t>(body.size());
        const int write_error = errno;
        if (::close(fd) != 0 || !written) {
            error = written ? errno : write_error;
            ::unlink(info.c_str());
            return {};
        }
        return name;
    }
    error = EEXIST;
    return {};
}

// A rename that never replaces what is there; file systems without
// RENAME_NOREPLACE get a look first.
bool rename_no_replace(int from_dir, const std::string& from, int to_dir, const std::string& to) {
    if (::renameat2(from_dir, from.c_str(), to_dir, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    struct stat st {};
    if (::fstatat(to_dir, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::renameat(from_dir, from.c_str(), to_dir, to.c_str()) == 0;
}

}  // namespace

TrashCheck check_trashable(const std::string& path) {
    TrashCheck check;
    const std::string dir = platform::without_trailing_slashes(path);
    if (dir.empty() || dir == "/" || dir.front() != '/') {
        check.reason = QStringLiteral("The root of a volume is never moved to the Trash.");
        return check;
    }
    struct stat own {};
    if (::lstat(dir.c_str(), &own) != 0) {
        check.reason = QStringLiteral("The folder can no longer be found (") + error_text(errno) + QLatin1Char(')');
        return check;
    }
    if (!S_ISDIR(own.st_mode)) {
        check.reason = QStringLiteral("It is no longer a folder but a link or another kind of file.");
        return check;
    }
    struct stat above {};
    if (::lstat(parent_of(dir).c_str(), &above) != 0 || above.st_dev != own.st_dev || above.st_ino == own.st_ino) {
        check.reason = QStringLiteral("The root of a volume is never moved to the Trash.");
        return check;
    }
    const std::string home = home_folder();
    struct stat home_stat {};
    const bool is_home =
        ::stat(home.c_str(), &home_stat) == 0 && home_stat.st_dev == own.st_dev && home_stat.st_ino == own.st_ino;
    if (is_home || home == dir || home.rfind(dir + '/', 0) == 0) {
        check.reason = QStringLiteral("The home folder, and a folder holding it, are never moved to the Trash.");
        return check;
    }
    check.ok = true;
    check.identity = {own.st_dev, own.st_ino};
    return check;
}

TrashResult move_folder_to_trash(const std::string& path, const FolderIdentity& expected) {
    TrashResult result;
    const std::string dir = platform::without_trailing_slashes(path);
    // Checked again right before the move: the folder may have been moved,
    // replaced or turned into a link while the confirmation was open.
    const TrashCheck now = check_trashable(dir);
    if (!now.ok) {
        result.reason = now.reason;
        return result;
    }
    if (now.identity.dev != expected.dev || now.identity.ino != expected.ino) {
        result.reason = QStringLiteral("The folder has been replaced by another one since it was counted.");
        return result;
    }
    // Links above the folder are resolved, so that the trash is the one of
    // the volume it really is on and the recorded path leads back to it.
    char* resolved = ::realpath(parent_of(dir).c_str(), nullptr);
    if (!resolved) {
        result.reason = QStringLiteral("The folder above it can no longer be found (%1).").arg(error_text(errno));
        return result;
    }
    const std::string parent(resolved);
    std::free(resolved);
    const std::string name = dir.substr(dir.rfind('/') + 1);
    const std::string real = (parent == "/" ? "" : parent) + "/" + name;

    const TrashPlace place = trash_for(real, expected.dev);
    if (place.dir.empty()) {
        result.reason = place.reason;
        return result;
    }
    for (const char* sub : {"/files", "/info"})
        if (const int error = ensure_directory(place.dir + sub)) {
            result.reason = QStringLiteral("The Trash %1 could not be used (%2).")
                                .arg(display_text(place.dir + sub), error_text(error));
            return result;
        }

    // The folder is moved from an open parent, named by itself, so that the
    // name checked is the name moved.
    const Fd parent_fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    if (parent_fd.fd < 0 || ::fstatat(parent_fd.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISDIR(st.st_mode) || st.st_dev != expected.dev || st.st_ino != expected.ino) {
        result.reason = QStringLiteral("The folder changed while it was being moved; it is left where it is.");
        return result;
    }

    // A volume trash records the path from the volume's top, so that the
    // volume may be mounted elsewhere later.
    std::string recorded = real;
    if (!place.topdir.empty() && place.topdir != "/") recorded = real.substr(place.topdir.size() + 1);
    else if (!place.topdir.empty()) recorded = real.substr(1);
    int error = 0;
    const std::string trashed =
        claim_info(place.dir + "/info", name, std_bytes(QUrl::toPercentEncoding(raw_bytes(recorded), "/")), error);
    if (trashed.empty()) {
        result.reason = QStringLiteral("Its entry in the Trash could not be written (%1).").arg(error_text(error));
        return result;
    }
    const Fd files_fd(::open((place.dir + "/files").c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (files_fd.fd < 0 || !rename_no_replace(parent_fd.fd, name, files_fd.fd, trashed)) {
        const int move_error = errno;
        ::unlink((place.dir + "/info/" + trashed + ".trashinfo").c_str());
        result.reason = move_error == EXDEV
                            ? QStringLiteral("The Trash found is on another volume, and the folder is never copied.")
                            : QStringLiteral("It could not be moved into the Trash (%1).").arg(error_text(move_error));
        return result;
    }
    result.moved = true;
    return result;
}

}  // namespace app
