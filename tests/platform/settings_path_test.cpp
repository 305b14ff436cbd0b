/*
 * Checks where the settings file goes for different values of XDG_CONFIG_HOME, and that its folder
 * is ready for use. Each case points HOME into a temporary tree, sets or unsets the variable, and
 * asks for the path. It then inspects the folder on disk and saves one value through ProfileFile.
 * The environment guards last until the test ends, and put the old values back.
 */
#include "platform/settings_path.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/profile_file.h"
#include "tests/support/temp_tree.h"

namespace {

// Sets (or, for nullopt, unsets) a variable for one test.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        // Copied into a string at once, because the setenv or unsetenv below may invalidate the
        // pointer from getenv.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) setenv(name, value->c_str(), 1);
        else unsetenv(name);
    }
    ~ScopedEnv() {
        // An empty old_ means the variable was unset, which differs from one set to "".
        if (old_) setenv(name_, old_->c_str(), 1);
        else unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

struct PathCase {
    const char* what;
    std::optional<std::string> xdg;  // "@" stands for the temporary tree's root
    std::string folder;              // where the file goes, below the tree's root
};
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.what; }

class SettingsPathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(SettingsPathTest, NamesTheFileInTheConfigFolderAndMakesTheFolder) {
    const PathCase& c = GetParam();
    TempTree tree;
    std::optional<std::string> xdg = c.xdg;
    if (xdg && xdg->front() == '@') xdg = tree.root() + xdg->substr(1);
    ScopedEnv home("HOME", tree.path("home"));
    ScopedEnv config("XDG_CONFIG_HOME", xdg);

    const std::string path = platform::settings_file_path();
    EXPECT_EQ(path, tree.path(c.folder + "/larchfld.ini"));
    struct stat st {};
    ASSERT_EQ(stat(tree.path(c.folder).c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The mask drops the file type bits. The match is exact, so a folder made with 0755 fails.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(platform::ProfileFile(path).write_string("", "window_top_posn", "20"));  // the first save works
}

// An unset, empty or relative value falls back to .config under HOME. The trailing slash case
// expects "config/larchfld.ini", with a single slash.
INSTANTIATE_TEST_SUITE_P(Env, SettingsPathTest,
                         ::testing::Values(PathCase{"XdgSet", "@config/deep", "config/deep"},
                                           PathCase{"XdgTrailingSlash", "@config/", "config"},
                                           PathCase{"XdgUnset", std::nullopt, "home/.config"},
                                           PathCase{"XdgEmpty", "", "home/.config"},
                                           PathCase{"XdgRelativeIsIgnored", "relative/config", "home/.config"}),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
