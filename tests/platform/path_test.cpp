// The path spellings every layer shares.
#include <string>

#include <gtest/gtest.h>

#include "platform/dir_search.h"
#include "platform/path.h"
#include "tests/support/temp_tree.h"

namespace {

struct SlashCase {
    std::string path, with_slash, without_slashes;
};

class Slashes : public testing::TestWithParam<SlashCase> {};

TEST_P(Slashes, AddOneOrDropAllButTheRoot) {
    EXPECT_EQ(platform::with_trailing_slash(GetParam().path), GetParam().with_slash);
    EXPECT_EQ(platform::without_trailing_slashes(GetParam().path), GetParam().without_slashes);
}

// "//" already ends in a slash and gains none, while dropping stops at the root's own "/". Blanks
// and tabs at the end belong to the name and stay.
INSTANTIATE_TEST_SUITE_P(Paths, Slashes,
                         testing::Values(SlashCase{"", "/", ""}, SlashCase{"/", "/", "/"}, SlashCase{"//", "//", "/"},
                                         SlashCase{"/data", "/data/", "/data"},
                                         SlashCase{"/data///", "/data///", "/data"},
                                         SlashCase{"/a b \t", "/a b \t/", "/a b \t"}));

struct NormalCase {
    std::string path, base, normal;
};

class Normalized : public testing::TestWithParam<NormalCase> {};

TEST_P(Normalized, AbsoluteWithDotDotTakenBackByName) {
    EXPECT_EQ(platform::normalized_path(GetParam().path, GetParam().base), GetParam().normal);
}

// "../../.." from "/a" takes back "a" first; the other two find nothing above the root and stay
// there. An empty path gives the base itself, without its slash.
INSTANTIATE_TEST_SUITE_P(Paths, Normalized,
                         testing::Values(NormalCase{"/a//b/./c/", "/x", "/a/b/c"}, NormalCase{"b/../c", "/a", "/a/c"},
                                         NormalCase{"../../..", "/a", "/"}, NormalCase{"", "/a/", "/a"},
                                         NormalCase{"/", "/a", "/"}));

TEST(PathText, LineBreaksAreCrLfAndNulAndAChildGetsOneSlash) {
    EXPECT_TRUE(platform::breaks_lines("a\nb"));
    EXPECT_TRUE(platform::breaks_lines("a\rb"));
    // The length 3 is needed: built from the literal alone, the string would end at the NUL and
    // hold just "a".
    EXPECT_TRUE(platform::breaks_lines(std::string("a\0b", 3)));
    EXPECT_FALSE(platform::breaks_lines("a\tb /c"));
    EXPECT_EQ(platform::child_path("/a", "b"), "/a/b");
    EXPECT_EQ(platform::child_path("/", "b"), "/b");
}

// However many slashes end it, a link to a directory is not a directory.
TEST(PathText, TrailingSlashesNeverFollowALink) {
    TempTree tree;
    tree.dir("real");
    tree.symlink("link", tree.path("real"));
    for (const char* end : {"", "/", "//"}) {
        EXPECT_TRUE(platform::directory_exists(tree.path("real") + end)) << end;
        // Path lookup follows a link when a slash comes after its name, so even lstat of "link/"
        // reports the directory. The slashes have to be off before the look.
        EXPECT_FALSE(platform::directory_exists(tree.path("link") + end)) << end;
    }
}

}  // namespace
