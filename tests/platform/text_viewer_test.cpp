// Handing a text file to the desktop's viewer: the path is its one argument.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/text_viewer.h"
#include "tests/support/stand_in_viewer.h"
#include "tests/support/temp_tree.h"

namespace {

// The parameter is a file name below the temporary tree. The test makes no file of that name, so
// only the bytes of the argument are put to the test.
class StartTextViewer : public testing::TestWithParam<std::string> {};

TEST_P(StartTextViewer, GivesTheViewerThePathAsItsOneArgument) {
    TempTree tree;
    make_stand_in_viewer(tree, "bin");
    const std::string file = tree.path(GetParam());
    ASSERT_TRUE(platform::start_text_viewer(tree.path("bin/xdg-open"), file));
    const auto args = stand_in_arguments(tree, "bin");
    ASSERT_TRUE(args.has_value()) << "the viewer did not run";
    // A vector of one string is compared, so a name split at its spaces or at its line break fails
    // by its length as well as by its text.
    EXPECT_EQ(*args, std::vector<std::string>{file});
    EXPECT_FALSE(std::filesystem::exists(tree.path("pwned")));
}

INSTANTIATE_TEST_SUITE_P(Names, StartTextViewer,
                         testing::Values("readme.txt", "my docs/read me.txt", "it's \"quoted\".txt", "a;b.txt",
                                         "$(touch pwned).txt", "`touch pwned` & | > <.txt", "-n", "line\nbreak *.txt",
                                         std::string("\xff\xfe latin1 \xe9.txt")));

}  // namespace
