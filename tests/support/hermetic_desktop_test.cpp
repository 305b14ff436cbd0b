// Every test program starts on an empty desktop of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/hermetic_desktop.h"

namespace {

class HermeticDesktop : public testing::TestWithParam<const char*> {};

TEST_P(HermeticDesktop, NamesAnEmptyTemporaryFolder) {
    const char* value = std::getenv(GetParam());
    ASSERT_NE(value, nullptr);
    const std::filesystem::path folder(value);
    // rfind from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(folder.string().rfind(std::filesystem::temp_directory_path().string(), 0), 0u) << value;
    ASSERT_TRUE(std::filesystem::is_directory(folder)) << value;
    // HOME is excused because the config, data, cache and state folders are made inside it.
    EXPECT_TRUE(std::filesystem::is_empty(folder) || std::string(GetParam()) == "HOME") << value;
}

INSTANTIATE_TEST_SUITE_P(Variables, HermeticDesktop,
                         testing::Values("HOME", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_HOME", "XDG_DATA_DIRS",
                                         "PATH"));

TEST(HermeticDesktopChoice, NoDesktopIsNamed) { EXPECT_EQ(std::getenv("XDG_CURRENT_DESKTOP"), nullptr); }

TEST(ScopedEnvTest, PutsTheOldValueBack) {
    // Copied into a string, since the pointer from getenv may not outlive the setenv calls below.
    const std::string home = std::getenv("HOME");
    {
        ScopedEnv changed("HOME", "/elsewhere");
        EXPECT_STREQ(std::getenv("HOME"), "/elsewhere");
        // Scopes nest: this one saves "/elsewhere" and, destroyed first, puts it back before
        // `changed` restores the original HOME. The other order would leave "/elsewhere" behind.
        ScopedEnv removed("HOME", std::nullopt);
        EXPECT_EQ(std::getenv("HOME"), nullptr);
    }
    EXPECT_EQ(std::getenv("HOME"), home);
}

}  // namespace
