// The largest files kept by workers and merged are exactly the largest of
// all the files, in the same order whichever worker met each file.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "analysis/largest_files.h"

using namespace analysis;

namespace {

std::atomic<long> allocations{0};

}  // namespace

// Counts every allocation of this program, for the test of the full heap.
// Both forms go to malloc and free, which the compiler cannot see.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

// Files with many equal sizes, hard links (one inode under several names
// and directories) and names of many lengths.
std::vector<LargeFile> random_files(std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<LargeFile> files;
    for (std::size_t i = 0; i < count; ++i) {
        LargeFile file;
        file.dir = random() % 50;
        file.name = "f" + std::string(random() % 40, 'x') + std::to_string(random() % 30);
        const bool link = !files.empty() && random() % 10 == 0;
        if (link) {
            file.facts = files[random() % files.size()].facts;
        } else {
            file.facts.size = static_cast<std::int64_t>(random() % 4 == 0 ? random() : random() % 20);
            file.facts.allocated = file.facts.size / 4096 * 4096;
            file.facts.mtime = random();
            file.facts.inode = i + 1000;
        }
        files.push_back(std::move(file));
    }
    return files;
}

std::vector<LargeFile> brute_force(std::vector<LargeFile> files, std::size_t limit) {
    std::sort(files.begin(), files.end(), ranks_before);
    files.resize(std::min(limit, files.size()));
    return files;
}

void expect_same(const std::vector<LargeFile>& got, const std::vector<LargeFile>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].dir, want[i].dir) << i;
        EXPECT_EQ(got[i].name, want[i].name) << i;
        EXPECT_EQ(got[i].facts.size, want[i].facts.size) << i;
        EXPECT_EQ(got[i].facts.allocated, want[i].facts.allocated) << i;
        EXPECT_EQ(got[i].facts.mtime, want[i].facts.mtime) << i;
        EXPECT_EQ(got[i].facts.inode, want[i].facts.inode) << i;
    }
}

class LargestFilesMerge : public testing::TestWithParam<int> {};

// Every seed deals the files to the workers differently and merges them in
// another order; the result is always the brute-force one.
TEST_P(LargestFilesMerge, EqualsBruteForceSort) {
    const int workers = GetParam();
    for (const std::size_t limit : {std::size_t{1}, std::size_t{37}, kLargestFilesLimit}) {
        for (unsigned seed = 0; seed < 6; ++seed) {
            const auto files = random_files(seed % 2 ? 3000 : 500, seed);
            std::mt19937 random(seed * 7919 + static_cast<unsigned>(workers));
            std::vector<LargestFiles> heaps(static_cast<std::size_t>(workers), LargestFiles(limit));
            for (const LargeFile& file : files) heaps[random() % heaps.size()].offer(file.dir, file.name, file.facts);
            for (const LargestFiles& heap : heaps) EXPECT_LE(heap.size(), limit);
            std::shuffle(heaps.begin(), heaps.end(), random);
            LargestFiles merged(limit);
            for (LargestFiles& heap : heaps) merged.merge(std::move(heap));
            SCOPED_TRACE("limit " + std::to_string(limit) + ", seed " + std::to_string(seed));
            expect_same(merged.take_sorted(), brute_force(files, limit));
            EXPECT_EQ(merged.size(), 0u);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Workers, LargestFilesMerge, testing::Values(1, 2, 3, 8, 32, 128));

// A full heap that meets only smaller files allocates nothing, and one that
// keeps files allocates only while its slots' names grow.
TEST(LargestFiles, FullHeapAllocatesOnlyWhileNamesGrow) {
    LargestFiles heap(100);
    const std::string long_name(200, 'n');
    for (std::uint64_t i = 0; i < 100; ++i) heap.offer(1, long_name, {1000, 0, 0, i});
    const long before = allocations.load();
    for (std::uint64_t i = 0; i < 100'000; ++i) heap.offer(2, "small", {999, 0, 0, i});
    EXPECT_EQ(allocations.load(), before);
    for (std::uint64_t i = 0; i < 100'000; ++i) heap.offer(3, "larger", {static_cast<std::int64_t>(2000 + i), 0, 0, i});
    EXPECT_EQ(allocations.load(), before);
    const auto kept = heap.take_sorted();
    ASSERT_EQ(kept.size(), 100u);
    EXPECT_EQ(kept.front().facts.size, 2000 + 99'999);
    EXPECT_EQ(kept.back().facts.size, 2000 + 99'900);
}

TEST(LargestFiles, NothingKeptWithNoRoom) {
    LargestFiles heap(0);
    heap.offer(0, "a", {5, 0, 0, 1});
    EXPECT_EQ(heap.size(), 0u);
    EXPECT_TRUE(heap.take_sorted().empty());
}

// Equal sizes read by path bytes: "b-x/" sorts before "b/", as in `sort`
// under the C locale, not by directory and then name.
TEST(LargestFiles, OrderByPathSortsEqualSizesByWholePath) {
    const std::vector<std::string> dirs = {"/t/b/", "/t/b-x/", "/t/"};
    std::vector<LargeFile> files = {{0, "c", {10, 0, 0, 1}},
                                    {1, "a", {10, 0, 0, 2}},
                                    {2, "z", {10, 0, 0, 3}},
                                    {2, "big", {99, 0, 0, 4}}};
    order_by_path(files, [&](std::uint32_t dir) { return dirs[dir]; });
    std::vector<std::string> paths;
    for (const LargeFile& file : files) paths.push_back(dirs[file.dir] + file.name);
    EXPECT_EQ(paths, (std::vector<std::string>{"/t/big", "/t/b-x/a", "/t/b/c", "/t/z"}));
}

}  // namespace
