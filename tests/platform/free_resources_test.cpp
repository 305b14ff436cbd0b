/*
 * Checks the share of memory that is available, first as a function of meminfo text, then as read
 * from a file whose path can be set. The text cases run without touching any file; the file cases
 * write their own meminfo into a temporary tree and point the platform code at it. That path is a
 * setting of the whole process, so it is put back after each of the file tests.
 */
#include <gtest/gtest.h>

#include "platform/free_resources.h"
#include "tests/support/temp_tree.h"

struct MeminfoCase {
    const char* name;
    const char* text;
    int percent;
};

class FreeMemoryPercent : public testing::TestWithParam<MeminfoCase> {};

TEST_P(FreeMemoryPercent, IsAvailableOfTotal) {
    EXPECT_EQ(platform::free_memory_percent(GetParam().text), GetParam().percent);
}

// Percent is available times 100 over total, cut and not rounded: 999 of 1000 is 99.9 and gives
// 99. A total of 0 gives 0 instead of a division.
INSTANTIATE_TEST_SUITE_P(
    Texts, FreeMemoryPercent,
    testing::Values(MeminfoCase{"Typical",
                                "MemTotal:        1000 kB\nMemFree:          100 kB\nMemAvailable:     730 kB\n", 73},
                    MeminfoCase{"RoundsDown", "MemTotal: 1000 kB\nMemAvailable: 999 kB\n", 99},
                    MeminfoCase{"AnyOrder", "MemAvailable: 250 kB\nMemTotal: 1000 kB", 25},
                    MeminfoCase{"Large", "MemTotal: 1099511627776 kB\nMemAvailable: 549755813888 kB\n", 50},
                    MeminfoCase{"NeverAboveAll", "MemTotal: 100 kB\nMemAvailable: 120 kB\n", 100},
                    MeminfoCase{"NoAvailableLine", "MemTotal: 1000 kB\nMemFree: 500 kB\n", 0},
                    MeminfoCase{"ZeroTotal", "MemTotal: 0 kB\nMemAvailable: 0 kB\n", 0}, MeminfoCase{"Empty", "", 0}),
    [](const testing::TestParamInfo<MeminfoCase>& info) { return std::string(info.param.name); });

class FreeSystemResources : public testing::Test {
protected:
    // Without this, ReadsTheKernelsOwnFile would find a path into a tree of an earlier test.
    void TearDown() override { platform::set_meminfo_path("/proc/meminfo"); }
    TempTree tree;
};

TEST_F(FreeSystemResources, ReadsTheFileEachTime) {
    platform::set_meminfo_path(tree.path("meminfo"));
    tree.write("meminfo", "MemTotal: 200 kB\nMemAvailable: 84 kB\n");
    EXPECT_EQ(platform::free_system_resources(), 42);
    tree.write("meminfo", "MemTotal: 200 kB\nMemAvailable: 18 kB\n");
    EXPECT_EQ(platform::free_system_resources(), 9);
}

TEST_F(FreeSystemResources, MissingFileGivesZero) {
    platform::set_meminfo_path(tree.path("absent"));
    EXPECT_EQ(platform::free_system_resources(), 0);
}

TEST_F(FreeSystemResources, ReadsTheKernelsOwnFile) {
    EXPECT_EQ(platform::meminfo_path(), "/proc/meminfo");
    const int percent = platform::free_system_resources();
    EXPECT_GT(percent, 0);
    EXPECT_LE(percent, 100);
}
