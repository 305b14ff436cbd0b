/*
 * Checks which file the Help menu's text commands hand to the viewer and which message they give
 * when they cannot. PATH is cut down to one folder in a temporary tree, so a viewer exists just
 * when a test puts one there, and the arguments it was started with are read back afterwards. The
 * program's path is passed in, which decides the folder where the readme and the catalogue are
 * looked for, and messages are collected in a vector instead of being shown.
 */
#include <gtest/gtest.h>

#include <QString>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "help/text_file_viewer.h"
#include "tests/help/help_test_app.h"
#include "tests/support/stand_in_viewer.h"
#include "tests/support/temp_tree.h"

using namespace help;

namespace {

const QString kNoViewer = "The text viewer (xdg-open) could not be found.";
const QString kNoCatalog =
    "Pellworth's Shareware Catalog is not in the same directory as Larchfield v1.0.  The required file 'catalog.txt' "
    "was included in the distribution ZIP file.  Please unzip this file and try again.";

// The program sits in a folder whose name a shell would mangle.
class TextFileViewer : public testing::Test {
protected:
    void SetUp() override {
        // Copied into a string at once, because the pointer from getenv may no longer be valid
        // after the setenv below.
        if (const char* path = std::getenv("PATH")) saved_path = path;
        setenv("PATH", tree.path("bin").c_str(), 1);
        tree.dir("bin");
        tree.dir(app_dir);
    }
    void TearDown() override { setenv("PATH", saved_path.c_str(), 1); }
    // The viewer runs as a process of its own, so its arguments may arrive after the call has
    // returned; the wait is the upper limit for that.
    std::optional<std::vector<std::string>> viewer_args(std::chrono::milliseconds wait = std::chrono::seconds(10)) {
        return stand_in_arguments(tree, "bin", wait);
    }

    TempTree tree;
    const std::string app_dir = "v1.0 it's \"odd\"; $(x)";
    // Built from tree and app_dir, so it has to stay declared after both.
    const std::string program = tree.path(app_dir + "/larchfield.bin");
    std::string saved_path;
    std::vector<QString> messages;
    const Inform inform = [this](const QString& text) { messages.push_back(text); };
};

// No readme is written here: its path goes to the viewer unchecked and no message is given, unlike
// a missing catalogue.
TEST_F(TextFileViewer, ReadmeIsOpenedEvenWhenItIsMissing) {
    make_stand_in_viewer(tree, "bin");
    View_Readme_File(inform, program);
    const auto args = viewer_args();
    ASSERT_TRUE(args.has_value()) << "no viewer was started";
    EXPECT_EQ(*args, std::vector<std::string>{tree.path(app_dir + "/larchfield.txt")});
    EXPECT_TRUE(messages.empty());
}

TEST_F(TextFileViewer, CatalogueIsOpenedWhenPresent) {
    make_stand_in_viewer(tree, "bin");
    tree.write(app_dir + "/catalog.txt", "programs\n");
    View_Catalog_File("Larchfield v1.0", inform, program);
    const auto args = viewer_args();
    ASSERT_TRUE(args.has_value()) << "no viewer was started";
    EXPECT_EQ(*args, std::vector<std::string>{tree.path(app_dir + "/catalog.txt")});
    EXPECT_TRUE(messages.empty());
}

TEST_F(TextFileViewer, NoViewerOnThePathIsReported) {
    // The catalogue is present, so the missing viewer is the one thing left to report, once for
    // each call.
    tree.write(app_dir + "/catalog.txt", "programs\n");
    View_Readme_File(inform, program);
    View_Catalog_File("Larchfield v1.0", inform, program);
    EXPECT_EQ(messages, (std::vector<QString>{kNoViewer, kNoViewer}));
}

TEST_F(TextFileViewer, MissingCatalogueIsReportedWithTheProductName) {
    make_stand_in_viewer(tree, "bin");
    View_Catalog_File("Larchfield v1.0", inform, program);
    EXPECT_EQ(messages, std::vector<QString>{kNoCatalog});
    // Shows that nothing was started, so the wait is kept short.
    EXPECT_FALSE(viewer_args(std::chrono::milliseconds(300)).has_value()) << "the viewer was started all the same";
}

// Both the viewer and a usable catalogue are missing, yet just the catalogue is reported, which
// fixes the order of the two checks.
TEST_F(TextFileViewer, CatalogueIsLookedForBeforeTheViewer) {
    tree.dir(app_dir + "/catalog.txt");  // a folder is no catalogue
    View_Catalog_File("Larchfield v1.0", inform, program);
    EXPECT_EQ(messages, std::vector<QString>{kNoCatalog});
}

TEST(ProgramFileName, IsTheRunningExecutable) {
    EXPECT_EQ(program_file_name(), std::filesystem::read_symlink("/proc/self/exe").string());
}

}  // namespace
