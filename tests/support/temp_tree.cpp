/*
 * Makes a uniquely named temporary folder, fills it with files, folders and links for tests, and
 * deletes it with all its contents on destruction. Paths given to the methods are relative to that
 * folder, and the methods that make files or links create missing parent folders first. Removal
 * works through directory descriptors and single names, so path length does not limit it.
 */
#include "tests/support/temp_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A directory below `at`, never through a link, made searchable first where a
// test left it unreadable.
int open_dir_at(int at, const char* name) {
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = openat(at, name, flags);
    struct stat st {};
    // The entry is checked to be a real directory before the chmod, because fchmodat with no flags
    // would follow a link and change its target.
    if (fd < 0 && errno == EACCES && fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
        fchmodat(at, name, st.st_mode | S_IRWXU, 0) == 0)
        fd = openat(at, name, flags);
    return fd;
}

bool is_directory_entry(int dirfd, const dirent* e) {
    // Some file systems do not report a type in readdir; only then is the extra stat needed.
    if (e->d_type != DT_UNKNOWN) return e->d_type == DT_DIR;
    struct stat st {};
    return fstatat(dirfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

// Removes a tree of any depth, deeper than PATH_MAX too, with two directory
// descriptors open at the most: it walks down by name and back up through
// "..", checked against the entry it came down by. Links are removed, never
// followed; another file system mounted inside is left where it is.
void remove_tree(const std::string& root) {
    struct Level {
        std::string name;
        std::set<std::string> left;  // subdirectories that cannot be removed
    };
    // The last level is always the directory `fd` has open; the first is the root.
    std::vector<Level> levels{{root, {}}};
    int fd = open_dir_at(AT_FDCWD, root.c_str());
    if (fd < 0) return;
    struct stat root_st {};
    if (fstat(fd, &root_st) != 0) {
        close(fd);
        return;
    }
    // Each pass scans one directory afresh. For root/a/b: down to a, down to b, b is empty so up
    // and remove b, rescan a, up and remove a, rescan the root and stop.
    for (;;) {
        struct stat here {};
        if (fstat(fd, &here) != 0) break;
        // Unlinking entries needs write and search permission on the directory holding them.
        fchmod(fd, here.st_mode | S_IRWXU);

        // closedir closes the descriptor it was given, so it gets a duplicate. The two share one
        // read position, which the rewind resets when the same directory is scanned again.
        const int scan = dup(fd);
        DIR* d = scan >= 0 ? fdopendir(scan) : nullptr;
        if (!d) break;
        rewinddir(d);
        std::string sub;
        while (const dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            // A failed unlink is ignored here; the directory then fails to be removed and is noted
            // in its parent's `left`.
            if (!is_directory_entry(fd, e)) unlinkat(fd, name.c_str(), 0);
            else if (sub.empty() && !levels.back().left.count(name)) sub = name;
        }
        closedir(d);

        if (!sub.empty()) {
            const int child = open_dir_at(fd, sub.c_str());
            struct stat child_st {};
            // A different device number means a mount point, which is not entered.
            if (child >= 0 && fstat(child, &child_st) == 0 && child_st.st_dev == root_st.st_dev) {
                close(fd);
                fd = child;
                levels.push_back({sub, {}});
            } else {
                if (child >= 0) close(child);
                // Without this note the next scan would pick the same name again and never end.
                levels.back().left.insert(sub);
            }
            continue;
        }

        if (levels.size() == 1) break;
        int parent = openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        struct stat entry {};
        // Device and inode must both match, or the removal below could hit another directory of
        // that name.
        if (parent >= 0 && (fstatat(parent, levels.back().name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0 ||
                            entry.st_dev != here.st_dev || entry.st_ino != here.st_ino)) {
            close(parent);
            parent = -1;
        }
        // ".." is not where we came from (something moved): down again by name.
        for (std::size_t i = 1; parent < 0 && i + 1 < levels.size(); ++i) {
            const int top = i == 1 ? open_dir_at(AT_FDCWD, root.c_str()) : parent;
            if (top < 0) break;
            parent = open_dir_at(top, levels[i].name.c_str());
            close(top);
            if (parent < 0) break;
        }
        if (parent < 0 && levels.size() == 2) parent = open_dir_at(AT_FDCWD, root.c_str());
        close(fd);
        fd = parent;
        if (fd < 0) return;
        const std::string name = levels.back().name;
        levels.pop_back();
        if (unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0) levels.back().left.insert(name);
    }
    close(fd);
    // Fails quietly if something could not be removed, leaving the rest in place.
    rmdir(root.c_str());
}

}  // namespace

TempTree::TempTree() {
    // mkdtemp overwrites the X's in place, so the template must be a writable string.
    std::string tmpl = (fs::temp_directory_path() / "larch-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    root_ = tmpl + "/";
}

// Drops the trailing slash the constructor added.
TempTree::~TempTree() { remove_tree(root_.substr(0, root_.size() - 1)); }

void TempTree::dir(const std::string& rel) const { fs::create_directories(path(rel)); }

void TempTree::file(const std::string& rel, std::int64_t size) const {
    const fs::path p = path(rel);
    fs::create_directories(p.parent_path());
    const int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // Sets the length without writing data, so large sizes take little disk space where sparse
    // files are supported.
    if (fd < 0 || ftruncate(fd, size) != 0) throw std::runtime_error("cannot make " + p.string());
    close(fd);
}

void TempTree::symlink(const std::string& rel, const std::string& target) const {
    const fs::path p = path(rel);
    fs::create_directories(p.parent_path());
    // The target is stored as given and need not exist.
    fs::create_symlink(target, p);
}

void TempTree::write(const std::string& rel, const std::string& text) const {
    const fs::path p = path(rel);
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

std::string TempTree::read(const std::string& rel) const {
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(path(rel), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}
