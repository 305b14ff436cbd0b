// make bench: the floor, a count that does only the job and nothing else
// (no progress, no stop, no links, no exclusions), so that larch_bench can
// say how far larchfield-report is from what the machine allows. Threads
// share one stack of work: a directory to list, or a chunk of a large
// folder's names to examine. Directories are opened from their parent's
// descriptor and never across a mount; non-directories (and entries whose
// type the listing does not give) get one statx for their size and type.
// Prints one line per row, "name,files,bytes": the root's own files as
// " <..Parent..>", then each subdirectory of the root in listing order.
//   floor [--threads N] DIRECTORY
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kBufferSize = 32 * 1024;
constexpr long kOwnEntries = 2048;  // a folder's first entries, examined by its lister
constexpr int kChunkNames = 512;

struct Row {
    std::string name;
    std::atomic<std::uint64_t> files{0}, bytes{0};
};

// An open directory its pending children and chunks are opened from; closed
// by the last of them.
struct Parent {
    int fd;
    std::atomic<int> refs;
};

void release(Parent* p) {
    if (p->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        close(p->fd);
        delete p;
    }
}

struct Item {
    Parent* parent = nullptr;  // null: the root
    Row* row = nullptr;
    bool chunk = false;
    std::string text;  // the directory to list, or the names to examine, each ending in '\0'
};

struct Shared {
    int root_fd = -1;
    std::size_t threads = 1;
    std::uint32_t dev_major = 0, dev_minor = 0;
    std::atomic<bool> have_openat2{true};
    Row own;               // the root's own files
    std::deque<Row> rows;  // grown by the root's lister alone; items point into it
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Item> stack;  // a deque: a stack of 100,000 folders never moves
    long unfinished = 0;     // items on the stack or being worked on
    std::atomic<long> problems{0};
};

void push(Shared& s, std::vector<Item>& items) {
    if (items.empty()) return;
    const std::size_t n = items.size();
    {
        std::lock_guard lock(s.mutex);
        s.unfinished += static_cast<long>(n);
        for (Item& i : items) s.stack.push_back(std::move(i));
    }
    items.clear();
    // Wake only as many as there is work for: a crowd woken for two chunks
    // only fights over the lock.
    if (n >= s.threads) s.wake.notify_all();
    else
        for (std::size_t i = 0; i < n; ++i) s.wake.notify_one();
}

int open_child(Shared& s, int dirfd, const char* name) {
    if (s.have_openat2.load(std::memory_order_relaxed)) {
        open_how how{};
        how.flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        how.resolve = RESOLVE_NO_XDEV | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        const long fd = syscall(SYS_openat2, dirfd, name, &how, sizeof how);
        if (fd >= 0 || errno != ENOSYS) return static_cast<int>(fd);
        s.have_openat2.store(false, std::memory_order_relaxed);
    }
    const int fd = openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (fd >= 0 && (fstat(fd, &st) != 0 || major(st.st_dev) != s.dev_major || minor(st.st_dev) != s.dev_minor)) {
        close(fd);
        return -1;
    }
    return fd;
}

bool same_device(const Shared& s, const struct statx& sx) {
    return sx.stx_dev_major == s.dev_major && sx.stx_dev_minor == s.dev_minor;
}

struct Sums {
    std::uint64_t files = 0, bytes = 0;
};

// Examines one non-directory name (or one the listing gave no type for):
// its size into `sums`, or, for a directory, its name back in `is_dir`.
void examine(Shared& s, int dirfd, const char* name, Sums& sums, bool& is_dir) {
    struct statx sx {};
    is_dir = false;
    if (statx(dirfd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE | STATX_SIZE, &sx) != 0) {
        s.problems.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    if (!same_device(s, sx)) return;
    if (S_ISDIR(sx.stx_mode)) {
        is_dir = true;
        return;
    }
    ++sums.files;
    sums.bytes += sx.stx_size;
}

void add(Row& row, const Sums& sums) {
    if (sums.files) row.files.fetch_add(sums.files, std::memory_order_relaxed);
    if (sums.bytes) row.bytes.fetch_add(sums.bytes, std::memory_order_relaxed);
}

void do_chunk(Shared& s, Item& item) {
    Sums sums;
    std::vector<Item> dirs;
    for (std::size_t pos = 0; pos < item.text.size();) {
        const char* name = item.text.c_str() + pos;
        pos += std::strlen(name) + 1;
        bool is_dir = false;
        examine(s, item.parent->fd, name, sums, is_dir);  // a directory here was a file when listed: left out
    }
    add(*item.row, sums);
    release(item.parent);
}

// Lists one directory; a subdirectory it found is kept back and returned,
// so that a thread goes on down a chain without handing it over.
std::optional<Item> do_directory(Shared& s, Item& item) {
    const bool root = item.parent == nullptr;
    const int fd = root ? dup(s.root_fd) : open_child(s, item.parent->fd, item.text.c_str());
    const int error = errno;
    if (!root) release(item.parent);
    if (fd < 0) {
        if (error != EXDEV) s.problems.fetch_add(1, std::memory_order_relaxed);  // a mount is left out
        return std::nullopt;
    }
    auto* self = new Parent{fd, {1}};
    Row* const row = root ? &s.own : item.row;
    Sums sums;
    std::vector<Item> out;
    std::optional<Item> held;
    std::string chunk;
    int chunk_names = 0;
    long entries = 0;
    static thread_local char buffer[kBufferSize];
    auto child = [&](const char* name) {
        Row* r = row;
        if (root) {
            r = &s.rows.emplace_back();
            r->name = name;
        }
        self->refs.fetch_add(1, std::memory_order_relaxed);
        out.push_back(Item{self, r, false, name});
    };
    for (;;) {
        const ssize_t n = getdents64(fd, buffer, kBufferSize);
        if (n <= 0) {
            if (n < 0) s.problems.fetch_add(1, std::memory_order_relaxed);
            break;
        }
        for (ssize_t pos = 0; pos < n;) {
            const auto* d = reinterpret_cast<const dirent64*>(buffer + pos);
            pos += d->d_reclen;
            const char* name = d->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
            ++entries;
            if (d->d_type == DT_DIR) {
                child(name);
            } else if (d->d_type == DT_UNKNOWN || entries <= kOwnEntries) {
                bool is_dir = false;
                examine(s, fd, name, sums, is_dir);
                if (is_dir) child(name);
            } else {
                chunk.append(name).push_back('\0');
                if (++chunk_names == kChunkNames) {
                    self->refs.fetch_add(1, std::memory_order_relaxed);
                    out.push_back(Item{self, row, true, std::move(chunk)});
                    chunk.clear();
                    chunk_names = 0;
                }
            }
        }
        const auto dir = std::find_if(out.rbegin(), out.rend(), [](const Item& i) { return !i.chunk; });
        if (dir != out.rend()) {
            Item mine = std::move(*dir);
            out.erase(std::next(dir).base());
            if (held) out.push_back(std::move(*held));
            held = std::move(mine);
        }
        push(s, out);
    }
    for (std::size_t pos = 0; pos < chunk.size();) {  // the last, short chunk
        const char* name = chunk.c_str() + pos;
        pos += std::strlen(name) + 1;
        bool is_dir = false;
        examine(s, fd, name, sums, is_dir);
    }
    add(*row, sums);
    release(self);
    return held;
}

void work(Shared& s) {
    for (;;) {
        Item item;
        {
            std::unique_lock lock(s.mutex);
            s.wake.wait(lock, [&] { return !s.stack.empty() || s.unfinished == 0; });
            if (s.stack.empty()) return;
            item = std::move(s.stack.back());
            s.stack.pop_back();
        }
        if (item.chunk) {
            do_chunk(s, item);
        } else {
            std::optional<Item> next = do_directory(s, item);
            while (next) {
                item = std::move(*next);
                next = do_directory(s, item);
            }
        }
        std::lock_guard lock(s.mutex);
        if (--s.unfinished == 0) s.wake.notify_all();
    }
}

int usable_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? std::max(1, CPU_COUNT(&set)) : 1;
}

}  // namespace

int main(int argc, char** argv) {
    int threads = usable_cores();
    const char* dir = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) threads = std::max(1, std::atoi(argv[++i]));
        else dir = argv[i];
    }
    if (!dir) {
        std::fprintf(stderr, "usage: floor [--threads N] DIRECTORY\n");
        return 2;
    }
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    Shared s;
    s.root_fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct statx sx {};
    if (s.root_fd < 0 || statx(s.root_fd, "", AT_EMPTY_PATH, STATX_TYPE, &sx) != 0) {
        std::perror(dir);
        return 1;
    }
    s.dev_major = sx.stx_dev_major;
    s.dev_minor = sx.stx_dev_minor;
    s.threads = static_cast<std::size_t>(threads);
    s.stack.push_back(Item{});
    s.unfinished = 1;
    std::vector<std::thread> pool;
    for (int i = 1; i < threads; ++i) pool.emplace_back(work, std::ref(s));
    work(s);
    for (std::thread& t : pool) t.join();

    std::string out;
    auto line = [&](const std::string& name, const Row& r) {
        out += name + "," + std::to_string(r.files.load()) + "," + std::to_string(r.bytes.load()) + "\n";
    };
    line(" <..Parent..>", s.own);
    for (const Row& r : s.rows) line(r.name, r);
    std::fwrite(out.data(), 1, out.size(), stdout);
    if (s.problems.load()) std::fprintf(stderr, "floor: %ld entries could not be read\n", s.problems.load());
    return 0;
}
