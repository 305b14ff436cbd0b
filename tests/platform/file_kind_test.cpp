/*
 * Checks platform::ordinary_file_exists on a regular file, a link to it, a folder and a missing
 * name; the link counts because it is judged by its target.
 */
#include <gtest/gtest.h>

#include "platform/file_kind.h"
#include "tests/support/temp_tree.h"

namespace {

TEST(OrdinaryFileExists, OnlyForRegularFiles) {
    TempTree tree;
    tree.write("catalog.txt", "x");
    tree.dir("folder");
    tree.symlink("link.txt", tree.path("catalog.txt"));
    EXPECT_TRUE(platform::ordinary_file_exists(tree.path("catalog.txt")));
    EXPECT_TRUE(platform::ordinary_file_exists(tree.path("link.txt")));
    EXPECT_FALSE(platform::ordinary_file_exists(tree.path("folder")));
    EXPECT_FALSE(platform::ordinary_file_exists(tree.path("missing.txt")));
}

}  // namespace
