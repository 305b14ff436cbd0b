// A file system for the stop test: /ok holds a file, /file is one, and a
// listing of /stuck never answers, as a server that hangs.
//   stuck_fs MOUNTPOINT
#define FUSE_USE_VERSION 31
#include <fuse3/fuse.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Attributes of /stuck come back at once like any directory's, so a walker can stat it, take it
// for a directory and block only when it lists it.
int stuck_getattr(const char* path, struct stat* st, fuse_file_info*) {
    std::memset(st, 0, sizeof *st);
    if (!std::strcmp(path, "/") || !std::strcmp(path, "/ok") || !std::strcmp(path, "/stuck")) {
        st->st_mode = S_IFDIR | 0755;
        st->st_nlink = 2;
        return 0;
    }
    if (!std::strcmp(path, "/file") || !std::strcmp(path, "/ok/a")) {
        st->st_mode = S_IFREG | 0644;
        st->st_nlink = 1;
        st->st_size = 2048;
        return 0;
    }
    return -ENOENT;
}

int stuck_readdir(const char* path, void* buf, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags) {
    const auto flags = static_cast<fuse_fill_dir_flags>(0);
    // The loop is needed because pause() returns once a signal handler has run. No entry is filled
    // before it, so the caller gets not even a partial listing.
    if (!std::strcmp(path, "/stuck"))
        for (;;) pause();
    fill(buf, ".", nullptr, 0, flags);
    fill(buf, "..", nullptr, 0, flags);
    if (!std::strcmp(path, "/")) {
        fill(buf, "ok", nullptr, 0, flags);
        fill(buf, "stuck", nullptr, 0, flags);
        fill(buf, "file", nullptr, 0, flags);
    } else if (!std::strcmp(path, "/ok")) {
        fill(buf, "a", nullptr, 0, flags);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    fuse_operations ops{};
    ops.getattr = stuck_getattr;
    ops.readdir = stuck_readdir;
    // -f keeps fuse_main from going into the background, so the process that the test forked and
    // later kills is the one serving the mount. The count of 3 leaves out the closing null.
    char* args[] = {argv[0], const_cast<char*>("-f"), argv[1], nullptr};
    return fuse_main(3, args, &ops, nullptr);
}
