// Finding a program on PATH and starting it on its own.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/program_start.h"
#include "tests/support/hermetic_desktop.h"
#include "tests/support/stand_in_viewer.h"
#include "tests/support/temp_tree.h"

namespace {

class FindOnPath : public testing::Test {
protected:
    // chmod sets the mode outright, since the umask applies only when a file is created.
    void executable(const std::string& rel) {
        tree.write(rel, "#!/bin/sh\n");
        chmod(tree.path(rel).c_str(), 0755);
    }
    // Puts the tree's root before each colon-separated entry, so "a:b" is searched as two absolute
    // folders inside the tree. Relative entries would be skipped by the search and prove nothing
    // here.
    std::string find(const std::string& folders) {
        std::string list;
        for (std::size_t pos = 0;;) {
            const std::size_t colon = folders.find(':', pos);
            list += tree.path(folders.substr(pos, colon - pos));
            if (colon == std::string::npos) break;
            list += ':';
            pos = colon + 1;
        }
        return platform::find_on_path("xdg-open", list);
    }
    TempTree tree;
};

TEST_F(FindOnPath, FirstFolderHoldingAnExecutableFileWins) {
    executable("a/xdg-open");
    executable("b/xdg-open");
    EXPECT_EQ(find("none:a:b"), tree.path("a/xdg-open"));
    EXPECT_EQ(find("b:a"), tree.path("b/xdg-open"));
}

TEST_F(FindOnPath, SkipsWhatCannotBeRun) {
    tree.write("plain/xdg-open", "not a program\n");  // not executable
    tree.dir("folder/xdg-open");                      // a directory, executable bits and all
    tree.symlink("dangling/xdg-open", "nowhere");
    executable("real/xdg-open");
    EXPECT_EQ(find("plain:folder:dangling:real"), tree.path("real/xdg-open"));
    EXPECT_EQ(find("plain:folder:dangling"), "");
}

// The result names the link, not its target, and an entry that already ends in a slash doesn't get
// a second one.
TEST_F(FindOnPath, FollowsALinkToAProgramAndKeepsOneSlash) {
    executable("real/opener");
    tree.symlink("linked/xdg-open", tree.path("real/opener"));
    EXPECT_EQ(find("linked/"), tree.path("linked/xdg-open"));
}

// A viewer in the folder the program runs in is never taken, whatever PATH
// entry would name that folder.
class FindOnPathRelative : public testing::TestWithParam<std::string> {};

// Both places a relative entry could reach hold a runnable xdg-open, so an empty result means the
// entry was skipped, not that nothing was there. The second list sets the same entry ahead of an
// absolute folder: skipping must go on to the next entry, not end the search. With "" this gives
// two colons in a row.
TEST_P(FindOnPathRelative, IsSkipped) {
    TempTree tree;
    for (const std::string rel : {"xdg-open", "bin/xdg-open"}) {
        tree.write(rel, "#!/bin/sh\n");
        chmod(tree.path(rel).c_str(), 0755);
    }
    const std::string before = std::filesystem::current_path();
    std::filesystem::current_path(tree.root());
    const std::string alone = platform::find_on_path("xdg-open", GetParam());
    const std::string before_absolute =
        platform::find_on_path("xdg-open", "/nonexistent-larch:" + GetParam() + ":" + tree.path("bin"));
    // The working directory belongs to the whole process, so it is put back before the results are
    // checked and the tree goes away.
    std::filesystem::current_path(before);
    EXPECT_EQ(alone, "");
    EXPECT_EQ(before_absolute, tree.path("bin/xdg-open"));
}

INSTANTIATE_TEST_SUITE_P(Entries, FindOnPathRelative, testing::Values("", ".", "./", "bin", "./bin"),
                         [](const auto& info) {
                             std::string name = "e";
                             // Test names may hold only letters, digits and underscores, so
                             // "./bin" becomes "edotslashxxx". The leading "e" keeps the name for
                             // "" from being empty.
                             for (const char c : info.param) name += c == '.' ? "dot" : c == '/' ? "slash" : "x";
                             return name;
                         });

TEST(StartDetached, LeavesNoChildBehind) {
    TempTree tree;
    make_stand_in_viewer(tree, "bin");
    ASSERT_TRUE(platform::start_detached({tree.path("bin/xdg-open"), tree.path("x.txt")}));
    ASSERT_TRUE(stand_in_arguments(tree, "bin").has_value());
    // The program is not ours to wait for, and nothing of ours is left to reap.
    int status = 0;
    // ECHILD means no child at all. A child still running would give 0 and an unreaped one its
    // pid, so either would fail here.
    EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST(ProgramSearchPath, IsPathOrTheSystemDefault) {
    {
        ScopedEnv path("PATH", "/a:/b");
        EXPECT_EQ(platform::program_search_path(), "/a:/b");
    }
    // The guard above has already restored PATH, so this one saves the real value.
    ScopedEnv path("PATH", std::nullopt);
    EXPECT_NE(platform::program_search_path().find("/bin"), std::string::npos);
}

}  // namespace
