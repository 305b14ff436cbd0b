/*
 * Runs external commands for the benchmarks and measures them, normally through a helper process
 * forked while the caller is still small. A request goes down one pipe as a 32-bit length and a
 * block of NUL-terminated arguments; the helper forks and waits for the command, then sends a
 * fixed-size reply up the other. One request is answered before the next is read. If the helper
 * was not started, commands are forked from the calling process instead, as they always are when
 * their output is captured.
 */
#include "bench/run_command.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Crosses the pipe as raw bytes between two copies of the same program, so it must stay free of
// pointers, strings and other owning members.
struct Reply {
    CommandSample sample;
    int status;
};

// Both stay -1 until the helper is running; run_command tests the first to choose its route.
int to_runner = -1, from_runner = -1;

// A pipe may deliver less than was asked for, so this reads on until `size` bytes are in. End of
// file counts as failure, which is how each side notices that the other has gone.
bool read_all(int fd, void* data, std::size_t size) {
    auto* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = read(fd, p, size);
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool write_all(int fd, const void* data, std::size_t size) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = write(fd, p, size);
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Forks, execs and waits; the child's own rusage from wait4.
Reply run_here(const std::vector<std::string>& argv) {
    // These pointers refer to the strings in `argv`, which must outlive the exec; execvp needs the
    // null at the end.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        execvp(args[0], args.data());
        std::perror(args[0]);
        // _exit leaves the stdio buffers copied from the parent unflushed, so nothing is printed
        // twice.
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    // wait4 reports the usage of this one child, where RUSAGE_CHILDREN would mix in earlier
    // commands.
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return {{0, 0, 0, false}, -1};
    const auto end = std::chrono::steady_clock::now();
    const double cpu =
        usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
    const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return {{std::chrono::duration<double>(end - start).count(), usage.ru_maxrss, cpu, ok}, status};
}

[[noreturn]] void serve(int in, int out) {
    for (;;) {
        std::uint32_t size = 0;
        if (!read_all(in, &size, sizeof size)) _exit(0);
        std::string blob(size, '\0');
        if (!read_all(in, blob.data(), size)) _exit(0);
        std::vector<std::string> argv;
        // Every argument ends in a NUL, so empty ones survive. For "ls", "-l" the block is 6
        // bytes: NULs are found at 2 and 5, and pos goes 0, 3, 6 and stops.
        for (std::size_t pos = 0; pos < blob.size();) {
            const std::size_t end = blob.find('\0', pos);
            argv.push_back(blob.substr(pos, end - pos));
            pos = end + 1;
        }
        const Reply reply = run_here(argv);
        if (!write_all(out, &reply, sizeof reply)) _exit(0);
    }
}

}  // namespace

void start_command_runner() {
    int down[2], up[2];
    if (pipe2(down, O_CLOEXEC) != 0 || pipe2(up, O_CLOEXEC) != 0) return;
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return;
    if (pid == 0) {
        // If the helper kept its own copy of this write end, it would never see end of file and
        // would outlive the benchmark.
        close(down[1]);
        close(up[0]);
        serve(down[0], up[1]);
    }
    close(down[0]);
    close(up[1]);
    to_runner = down[1];
    from_runner = up[0];
}

CommandSample run_command(const std::vector<std::string>& argv, bool may_fail) {
    Reply reply{};
    if (to_runner >= 0) {
        std::string blob;
        for (const auto& a : argv) blob.append(a).push_back('\0');
        const auto size = static_cast<std::uint32_t>(blob.size());
        // The length goes first so that the helper knows how much to read. A broken exchange ends
        // the program even with `may_fail`, which covers only the command's own result.
        if (!write_all(to_runner, &size, sizeof size) || !write_all(to_runner, blob.data(), blob.size()) ||
            !read_all(from_runner, &reply, sizeof reply)) {
            std::fprintf(stderr, "the command runner is gone\n");
            std::exit(1);
        }
    } else {
        reply = run_here(argv);
    }
    if (!may_fail && !reply.sample.ok) {
        std::fprintf(stderr, "%s failed\n", argv[0].c_str());
        std::exit(1);
    }
    return reply.sample;
}

std::string command_output(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return {};
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char buf[65536];
    // The pipe is emptied before the wait: a command with more output than the pipe holds would
    // otherwise block for ever. Closing the write end above is what lets this loop reach end of
    // file.
    for (ssize_t n; pid > 0 && (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    return text;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    // An even count averages the middle two: 1, 2, 3, 10 gives 2.5.
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

bool drop_caches() {
    // Only clean pages can be dropped, so pending writes go to disk first.
    sync();
    const int fd = open("/proc/sys/vm/drop_caches", O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = write(fd, "3", 1) == 1;
    close(fd);
    return ok;
}
