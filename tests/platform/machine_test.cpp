// The machine's facts read from /proc: a thread's state.
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "platform/machine.h"

using namespace platform;

// A thread's name may hold ") D (": the state is the one after the last ')'.
TEST(MachineTest, ThreadStateFollowsTheNamesLastParenthesis) {
    EXPECT_FALSE(thread_waits_on_device(gettid()));
    std::atomic<int> tid{0};
    std::atomic<bool> done{false};
    std::thread named([&] {
        pthread_setname_np(pthread_self(), "w) D (x");
        tid = gettid();
        while (!done) std::this_thread::yield();
    });
    while (tid == 0) std::this_thread::yield();
    EXPECT_FALSE(thread_waits_on_device(tid));
    done = true;
    named.join();
    EXPECT_FALSE(thread_waits_on_device(tid));  // gone: no state at all
}
