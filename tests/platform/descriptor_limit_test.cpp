// The limit on open descriptors: raised to the hard limit for the walk, put
// back for a program started from ours.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/process_limits.h"

namespace {

// Runs `body` in a child with the soft and hard limits given; its exit
// status is the test's verdict.
int in_child(rlim_t soft, rlim_t hard, int (*body)()) {
    const pid_t child = fork();
    if (child == 0) {
        const rlimit rl{soft, hard};
        _exit(setrlimit(RLIMIT_NOFILE, &rl) == 0 ? body() : 90);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

rlim_t soft_limit() {
    rlimit rl{};
    getrlimit(RLIMIT_NOFILE, &rl);
    return rl.rlim_cur;
}

TEST(DescriptorLimit, IsRaisedToTheHardLimitAndPutBackForChildren) {
    EXPECT_EQ(in_child(64, 4096,
                       [] {
                           const int before = platform::descriptors_left();
                           platform::raise_descriptor_limit();
                           if (soft_limit() != 4096) return 1;
                           if (platform::descriptors_left() != before + 4096 - 64) return 2;
                           platform::restore_descriptor_limit();
                           return soft_limit() == 64 ? 0 : 3;
                       }),
              0);
}

TEST(DescriptorLimit, DescriptorsLeftCountsThoseOpen) {
    EXPECT_EQ(in_child(100, 100,
                       [] {
                           const int before = platform::descriptors_left();
                           const int fd = dup(0);
                           const int after = platform::descriptors_left();
                           close(fd);
                           return before <= 97 && after == before - 1 ? 0 : 1;
                       }),
              0);
}

}  // namespace
