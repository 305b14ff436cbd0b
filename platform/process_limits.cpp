/*
 * Adjusts the descriptor limit and measures what is left of it and of the address space.
 * raise_descriptor_limit must run before restore_descriptor_limit, which puts back the limit kept
 * in start_limit. The two measuring functions read the current limit afresh and subtract the usage
 * found in /proc.
 */
#include "platform/process_limits.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "platform/dir_search.h"

namespace platform {

namespace {
rlimit start_limit{};
// Stays false when the soft limit already equals the hard one, and restoring then does nothing.
bool raised = false;
}  // namespace

void raise_descriptor_limit() {
    rlimit rl{};
    if (getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_cur == rl.rlim_max) return;
    start_limit = rl;
    raised = true;
    const rlim_t old = rl.rlim_cur;
    rl.rlim_cur = rl.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &rl) == 0) return;
    // An unlimited hard limit is more than the kernel takes (fs.nr_open).
    rl.rlim_cur = std::max<rlim_t>(old, 1 << 20);
    // Falls from 1048576 to 65536 when the first is above the hard limit or refused; the max with
    // `old` keeps either try from lowering the limit.
    if (rl.rlim_cur > rl.rlim_max || setrlimit(RLIMIT_NOFILE, &rl) != 0) {
        rl.rlim_cur = std::max<rlim_t>(old, 1 << 16);
        if (rl.rlim_cur <= rl.rlim_max) setrlimit(RLIMIT_NOFILE, &rl);
    }
}

void restore_descriptor_limit() {
    if (raised) setrlimit(RLIMIT_NOFILE, &start_limit);
}

int descriptors_left() {
    rlimit rl{};
    long soft = 1024;
    if (getrlimit(RLIMIT_NOFILE, &rl) == 0)
        soft = rl.rlim_cur == RLIM_INFINITY ? 1L << 20 : static_cast<long>(rl.rlim_cur);
    soft = std::min(soft, 1L << 20);
    long open_now = 16;  // a guess when /proc cannot tell
    if (const int fd = open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
        DirSearch search;
        search.attach(fd);
        long n = 0;
        while (search.next()) ++n;
        if (search.error() == 0) open_now = n - 1;  // less the one listing it
        search.attach(-1);
        close(fd);
    }
    // The limit can be below the number already open, hence the floor of 0.
    return static_cast<int>(std::max(0L, soft - open_now));
}

std::int64_t address_space_left() {
    rlimit rl{};
    if (getrlimit(RLIMIT_AS, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) return INT64_MAX;
    std::int64_t mapped = 0;
    if (const int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC); fd >= 0) {
        char text[128] = {};
        const ssize_t n = read(fd, text, sizeof text - 1);
        close(fd);
        // The first field of statm counts pages, and strtoll stops at the space after it: 25600
        // pages of 4096 bytes make 104857600.
        if (n > 0) mapped = std::strtoll(text, nullptr, 10) * sysconf(_SC_PAGESIZE);
    }
    return std::max<std::int64_t>(0, static_cast<std::int64_t>(rl.rlim_cur) - mapped);
}

}  // namespace platform
