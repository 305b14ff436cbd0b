/*
 * Builds directory trees on disk for benchmarks and returns each one's path with a trailing slash.
 * Each public function hands ensure_tree a folder name and a callback; ensure_tree returns the
 * tree finished earlier, or clears any leftovers, makes an empty folder and passes its open
 * descriptor to the callback to fill. The callbacks create entries relative to open descriptors,
 * so no long path is ever passed to the system. A failed creation throws before the completion
 * marker is written, so the next call starts afresh.
 */
#include "bench/bench_tree.h"
#include "bench/run_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace {

// Each level's subdirectories per directory, and the files in every one.
struct TreeShape {
    // Entry n is the number of subdirectories in a directory at depth n; directories past the last
    // entry hold files only.
    std::vector<int> fan_out;
    int files_per_dir;
};
const TreeShape kBenchShape{{10, 5, 5, 5, 5, 4}, 9};     // 32,810 directories, 295,290 files
// With the root: 1 + 10 + 100 + 1,000 + 10,000 + 50,000 + 300,000 = 361,111 directories, times 9
// files.
const TreeShape kLargeShape{{10, 10, 10, 10, 5, 6}, 9};  // 361,111 directories, 3,249,999 files

// Advances the state in place, so a fixed seed gives the same file sizes on every build. The state
// must not start at zero: shifts and xors would keep it there.
std::uint64_t next_random(std::uint64_t& state) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
}

// Fills dirfd, which stays the caller's to close, then recurses into each folder it makes. The
// totals run on across the whole recursion.
void make_level(const TreeShape& shape, int dirfd, int level, std::uint64_t& random, long& dirs, long& files) {
    for (int f = 0; f < shape.files_per_dir; ++f) {
        char name[32];
        std::snprintf(name, sizeof name, "file_%d.dat", f);
        const int fd = openat(dirfd, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) throw std::runtime_error("cannot create a benchmark file");
        // Mostly small files, now and then a large one, as on a real disk.
        const std::uint64_t r = next_random(random);
        // One value in sixteen takes the range up to 64 MiB: r = 65,552 is a multiple of 16 and
        // gives 65,552 bytes, while r = 65,553 gives 17.
        const off_t size = (r % 16 == 0) ? static_cast<off_t>(r % (64u << 20)) : static_cast<off_t>(r % 65536);
        // Sets the length without writing any contents.
        if (ftruncate(fd, size) != 0) throw std::runtime_error("cannot size a benchmark file");
        close(fd);
        ++files;
    }
    if (level == static_cast<int>(shape.fan_out.size())) return;
    for (int d = 0; d < shape.fan_out[static_cast<std::size_t>(level)]; ++d) {
        char name[32];
        std::snprintf(name, sizeof name, "dir_%d_%d", level, d);
        if (mkdirat(dirfd, name, 0755) != 0) throw std::runtime_error("cannot create a benchmark folder");
        const int sub = openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (sub < 0) throw std::runtime_error("cannot open a benchmark folder");
        ++dirs;
        make_level(shape, sub, level + 1, random, dirs, files);
        close(sub);
    }
}

}  // namespace

namespace {

// Makes <tmp>/<name>/tree with `make` unless a finished one is there.
template <class Make>
std::string ensure_tree(const std::string& base, const char* name, Make make) {
    namespace fs = std::filesystem;
    const fs::path root = (base.empty() ? fs::temp_directory_path() : fs::path(base)) / name;
    const fs::path tree = root / "tree";
    // The marker lies beside the tree, not in it, so it doesn't add to what is counted.
    const fs::path done = root / ".complete";
    // The contents aren't compared: a changed shape needs a new name, or the old tree is used
    // again.
    if (fs::exists(done)) return tree.string() + "/";
    std::fprintf(stderr, "making %s ...\n", root.c_str());
    if (fs::exists(root)) run_command({"rm", "-rf", "--", root.string()});  // deeper than remove_all goes
    fs::create_directories(tree);
    const int fd = open(tree.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    make(fd);
    close(fd);
    // Must come after make. If the marker can't be created, the tree is still returned, but the
    // next call rebuilds it.
    std::FILE* f = std::fopen(done.c_str(), "w");
    if (f) std::fclose(f);
    return tree.string() + "/";
}

void small_file(int dirfd, const char* name, off_t size) {
    const int fd = openat(dirfd, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ftruncate(fd, size) != 0) throw std::runtime_error("cannot create a benchmark file");
    close(fd);
}

}  // namespace

std::string ensure_wide_tree() {
    return ensure_tree("", "larchfield-bench-wide-v1", [](int fd) {
        for (int d = 0; d < 100000; ++d) {
            char name[32];
            std::snprintf(name, sizeof name, "d%06d", d);
            if (mkdirat(fd, name, 0755) != 0) throw std::runtime_error("cannot create a benchmark folder");
            const int sub = openat(fd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            small_file(sub, "f", 100 + d % 4000);
            close(sub);
        }
    });
}

std::string ensure_very_wide_tree() {
    return ensure_tree("", "larchfield-bench-wide400k-v1", [](int fd) {
        for (int d = 0; d < 400000; ++d) {
            char name[32];
            std::snprintf(name, sizeof name, "d%06d", d);
            if (mkdirat(fd, name, 0755) != 0) throw std::runtime_error("cannot create a benchmark folder");
        }
    });
}

// The count is part of the name, so trees of different counts exist side by side.
std::string ensure_one_folder_tree(int count) {
    const std::string name = "larchfield-bench-one-folder-" + std::to_string(count) + "-v1";
    return ensure_tree("", name.c_str(), [count](int fd) {
        if (mkdirat(fd, "files", 0755) != 0) throw std::runtime_error("cannot create a benchmark folder");
        const int sub = openat(fd, "files", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int f = 0; f < count; ++f) {
            char file[32];
            std::snprintf(file, sizeof file, "f%07d", f);
            small_file(sub, file, f % 5000);
        }
        close(sub);
    });
}

std::string ensure_deep_tree() {
    return ensure_tree("", "larchfield-bench-deep-v1", [](int fd) {
        const std::string name(50, 'd');
        // A duplicate, because the loop closes each parent as it descends, while ensure_tree still
        // closes fd itself.
        int dir = dup(fd);
        // The full path grows to about 20,000 * 51 bytes, far past what one system call accepts,
        // hence the single steps.
        for (int level = 0; level < 20000; ++level) {
            if (mkdirat(dir, name.c_str(), 0755) != 0) throw std::runtime_error("cannot create a benchmark folder");
            const int sub = openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            close(dir);
            dir = sub;
            small_file(dir, "f", 10);
        }
        close(dir);
    });
}

std::string ensure_bench_tree(const std::string& base) {
    return ensure_tree(base, "larchfield-bench-tree-v1", [](int fd) {
        std::uint64_t random = 0x9E3779B97F4A7C15ull;
        // Starts at 1 for the root, which make_level is given and doesn't count.
        long dirs = 1, files = 0;
        make_level(kBenchShape, fd, 0, random, dirs, files);
        std::fprintf(stderr, "  %ld directories, %ld files\n", dirs, files);
    });
}

std::string ensure_large_tree() {
    return ensure_tree("", "larchfield-bench-large-v1", [](int fd) {
        std::uint64_t random = 0x9E3779B97F4A7C15ull;
        long dirs = 1, files = 0;
        make_level(kLargeShape, fd, 0, random, dirs, files);
        std::fprintf(stderr, "  %ld directories, %ld files\n", dirs, files);
    });
}
