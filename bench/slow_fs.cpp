// make bench: a network file system stood in for by a FUSE passthrough of a
// source folder that sleeps 1 ms in every metadata call, as a round trip to a
// server would, with many server threads and no caching in the kernel.
//   slow_fs SOURCE MOUNTPOINT [fuse options]
#define FUSE_USE_VERSION 31
#include <fuse3/fuse.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

std::string source;

void round_trip() {
    const timespec ms{0, 1000 * 1000};
    nanosleep(&ms, nullptr);
}

std::string real(const char* path) { return source + path; }

void* slow_init(fuse_conn_info*, fuse_config* cfg) {
    cfg->use_ino = 1;
    cfg->readdir_ino = 1;
    cfg->entry_timeout = 0;
    cfg->attr_timeout = 0;
    cfg->negative_timeout = 0;
    return nullptr;
}

int slow_getattr(const char* path, struct stat* st, fuse_file_info*) {
    round_trip();
    return lstat(real(path).c_str(), st) == 0 ? 0 : -errno;
}

int slow_opendir(const char* path, fuse_file_info*) {
    round_trip();
    return access(real(path).c_str(), R_OK | X_OK) == 0 ? 0 : -errno;
}

int slow_readdir(const char* path, void* buf, fuse_fill_dir_t filler, off_t, fuse_file_info*, fuse_readdir_flags) {
    round_trip();
    DIR* d = opendir(real(path).c_str());
    if (!d) return -errno;
    while (const dirent* e = readdir(d)) {
        struct stat st {};
        st.st_ino = e->d_ino;
        st.st_mode = static_cast<mode_t>(DTTOIF(e->d_type));
        if (filler(buf, e->d_name, &st, 0, static_cast<fuse_fill_dir_flags>(0))) break;
    }
    closedir(d);
    return 0;
}

int slow_readlink(const char* path, char* buf, size_t size) {
    round_trip();
    const ssize_t n = readlink(real(path).c_str(), buf, size - 1);
    if (n < 0) return -errno;
    buf[n] = '\0';
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: slow_fs SOURCE MOUNTPOINT [fuse options]\n");
        return 2;
    }
    source = argv[1];
    while (source.size() > 1 && source.back() == '/') source.pop_back();
    fuse_operations ops{};
    ops.init = slow_init;
    ops.getattr = slow_getattr;
    ops.opendir = slow_opendir;
    ops.readdir = slow_readdir;
    ops.readlink = slow_readlink;
    std::vector<char*> args = {argv[0], argv[2], const_cast<char*>("-f"), const_cast<char*>("-o"),
                               const_cast<char*>("max_threads=512,max_idle_threads=512,ro,fsname=slow_fs")};
    for (int i = 3; i < argc; ++i) args.push_back(argv[i]);
    return fuse_main(static_cast<int>(args.size()), args.data(), &ops, nullptr);
}
