// Starts a program the way a script would, with no shell between: argv as
// given, a chosen working directory, stdout and stderr caught apart.
#pragma once

#include <fcntl.h>
#include <linux/securebits.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

struct ProgramResult {
    int status = -1;  // the exit status, or 128 + the signal that ended it
    std::string out, err;
};

struct ProgramRun {
    std::vector<std::string> argv;
    std::string cwd{};  // empty: the test's own
    int cwd_fd = -1;    // a directory to start in by descriptor (one that may be removed)
    // Root keeps its capabilities across exec; tests of permission failures
    // need the child to meet the permission checks like anyone else.
    bool without_root_capabilities = false;
    // The whole environment, "NAME=value" each; none: the test's own.
    std::optional<std::vector<std::string>> env{};
};

namespace run_program_detail {
inline std::string read_all(std::FILE* f) {
    std::string text;
    std::rewind(f);
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
    std::fclose(f);
    return text;
}
}  // namespace run_program_detail

inline ProgramResult run_program(const ProgramRun& run) {
    ProgramResult result;
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    if (!out || !err) return result;

    std::vector<char*> args;
    for (const auto& a : run.argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fileno(out), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fileno(err), STDERR_FILENO);
    if (!run.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, run.cwd.c_str());
    if (run.cwd_fd >= 0) posix_spawn_file_actions_addfchdir_np(&actions, run.cwd_fd);

    // SECBIT_NOROOT is inherited and makes exec grant root no capabilities;
    // it is ours again as soon as the child is started.
    const int old_bits = prctl(PR_GET_SECUREBITS);
    bool lowered = false;
    if (run.without_root_capabilities && old_bits >= 0)
        lowered = prctl(PR_SET_SECUREBITS, old_bits | SECBIT_NOROOT) == 0;
    std::vector<char*> env;
    if (run.env) {
        for (const auto& e : *run.env) env.push_back(const_cast<char*>(e.c_str()));
        env.push_back(nullptr);
    }
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), run.env ? env.data() : environ);
    if (lowered) prctl(PR_SET_SECUREBITS, old_bits);
    posix_spawn_file_actions_destroy(&actions);

    if (spawned == 0) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    result.out = run_program_detail::read_all(out);
    result.err = run_program_detail::read_all(err);
    return result;
}

// Whether a child started with without_root_capabilities meets permission
// checks: false for root where the securebits cannot be set.
inline bool children_meet_permission_checks() {
    if (geteuid() != 0) return true;
    const int old_bits = prctl(PR_GET_SECUREBITS);
    if (old_bits < 0 || prctl(PR_SET_SECUREBITS, old_bits | SECBIT_NOROOT) != 0) return false;
    prctl(PR_SET_SECUREBITS, old_bits);
    return true;
}
