#include "platform/start_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>

#include "platform/dir_search.h"
#include "platform/path.h"

namespace platform {
namespace {

int open_for(StartAccess access, const std::string& path) {
    if (access == StartAccess::Read) return open_directory(path);
    const int fd = open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    // Past PATH_MAX only the piecewise open can reach it.
    if (fd < 0 && errno == ENAMETOOLONG) return open_directory(path);
    return fd;
}

// The name of the directory open on `fd`, from the kernel: empty when it has none
// (a removed directory) or it is too long to be told.
std::string name_of_open_directory(int fd) {
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    std::string buf(PATH_MAX, '\0');
    const ssize_t n = readlink(link.c_str(), buf.data(), buf.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= buf.size() || buf[0] != '/') return {};
    buf.resize(static_cast<std::size_t>(n));
    return buf;
}

// Whether `path` leads to the directory `opened` describes.
bool names_directory(StartAccess access, const std::string& path, const struct stat& opened) {
    if (path.empty()) return false;
    const int fd = open_for(access, path);
    if (fd < 0) return false;
    struct stat st {};
    const bool same = fstat(fd, &st) == 0 && st.st_dev == opened.st_dev && st.st_ino == opened.st_ino;
    close(fd);
    return same;
}

}  // namespace

int resolve_start_directory(const std::string& directory, StartAccess access, std::string& path) {
    const int fd = open_for(access, directory);
    if (fd < 0) return errno;
    struct stat opened {};
    if (fstat(fd, &opened) != 0) {
        const int error = errno;
        close(fd);
        return error;
    }
    std::string name = name_of_open_directory(fd);
    close(fd);
    // A removed directory has no links left; it can be opened but holds nothing.
    if (opened.st_nlink == 0) return ENOENT;

    if (!names_directory(access, name, opened)) {
        // No /proc, or a path past what the kernel will name: the C library's
        // canonical path, else, for an absolute path without "..", its plain form.
        name.clear();
        if (char* real = realpath(directory.c_str(), nullptr)) {
            name = real;
            std::free(real);
        } else if (errno == ENAMETOOLONG && directory[0] == '/') {
            const std::filesystem::path p = std::filesystem::path(directory).lexically_normal();
            bool has_dot_dot = false;
            for (const auto& part : p) has_dot_dot |= part == "..";
            if (!has_dot_dot) name = p.string();
        }
        if (!names_directory(access, name, opened)) return ENOENT;
    }
    path = without_trailing_slashes(std::move(name));
    return 0;
}

}  // namespace platform
