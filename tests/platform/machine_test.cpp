// The machine's facts read from /proc: a thread's state.
#include <malloc.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "platform/machine.h"
#include "tests/support/sanitizers.h"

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

// A large block freed must not move the next large ones into the heap, where
// their memory stays with the process once they are freed too: a window that
// counts a big tree again would hold two counts' worth.
TEST(MachineTest, LargeBlocksStayMappedApartAfterOneIsFreed) {
    if (kSanitized) GTEST_SKIP() << "a sanitizer's allocator is not the C library's";
    platform::settle_allocator_arenas();
    std::thread([] {
        void* big = std::malloc(8 << 20);
        ASSERT_NE(big, nullptr);
        static_cast<volatile char*>(big)[0] = 1;
        std::free(big);
        const std::size_t before = mallinfo2().hblkhd;
        void* next = std::malloc(1 << 20);
        ASSERT_NE(next, nullptr);
        EXPECT_GE(mallinfo2().hblkhd, before + (1 << 20));
        std::free(next);
    }).join();
}
