/*
 * Checks that the volume selector and the directory list stay in step whichever of the two is
 * moved. Moving the list makes the selector show the volume that holds the new directory; choosing
 * a volume sends the list to the directory last visited there, or else to the volume's root.
 * set_dir_list makes the link between them, so it comes before any move. A refused volume must
 * leave both where they were.
 */
#include "tests/app/window_fixture.h"
#include "app/drive_combo_box.h"

#include "app/directory_list_box.h"
#include "tests/support/temp_tree.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

using namespace analysis;
using namespace app;

namespace {

// Fails as well when set_drive returns normally, since the catch block alone would let that pass
// unnoticed.
void expect_invalid_drive(TDriveComboBox& combo, const std::string& mount_path) {
    try {
        combo.set_drive(mount_path);
        ADD_FAILURE() << "no exception for " << mount_path;
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Invalid drive");
    }
}

// Two folders of the tree stand for volumes of their own.
class DriveComboBoxTest : public ::testing::Test {
protected:
    DriveComboBoxTest() {
        tree.dir("A/x/y");
        tree.dir("B/z");
        a = tree.path("A");
        b = tree.path("B");
        combo.set_volumes({{"/", "/dev/root", "ext4"}, {a, "/dev/sda1", "ext4"}, {b, "host:/export", "nfs"}});
        combo.set_dir_list(&list);
    }

    static void SetUpTestSuite() { test_application(); }  // before any member widget

    TempTree tree;
    std::string a, b;
    TDriveComboBox combo;
    TDirectoryListBox list;
};

TEST_F(DriveComboBoxTest, ListsVolumesByMountPath) {
    ASSERT_EQ(combo.count(), 3);
    EXPECT_EQ(combo.itemText(0).toStdString(), "/");
    EXPECT_EQ(combo.itemText(1).toStdString(), a);
    EXPECT_EQ(combo.drive(), "/");
}

TEST_F(DriveComboBoxTest, ChoosingAVolumeGoesToTheDirectoryLastVisitedOnIt) {
    list.set_directory(tree.path("A/x/y"));
    EXPECT_EQ(combo.drive(), a);                      // the selector follows the list
    EXPECT_EQ(list.directory(), tree.path("A/x/y"));  // and does not move it
    list.set_directory(tree.path("B/z"));
    EXPECT_EQ(combo.drive(), b);

    QTest::keyClick(&combo, Qt::Key_Up);  // as the user would: from B to A
    EXPECT_EQ(combo.drive(), a);
    EXPECT_EQ(list.directory(), tree.path("A/x/y"));
    EXPECT_EQ(list.item_path(0), a);

    // The trailing slash must not keep the path from matching its volume.
    combo.set_drive(b + "/");
    EXPECT_EQ(list.directory(), tree.path("B/z"));

    combo.set_drive("/");
    EXPECT_EQ(list.directory(), "/");  // never visited on "/": its root

    // The remembered directory disappears after the list has left it, so remembering it is no
    // promise that it can be entered later.
    std::filesystem::remove(tree.path("B/z"));
    combo.set_drive(b);
    EXPECT_EQ(list.directory(), b);  // the last one is gone: the root
}

TEST_F(DriveComboBoxTest, UnknownOrVanishedMountIsInvalidDrive) {
    list.set_directory(tree.path("A/x"));
    expect_invalid_drive(combo, tree.path("A/x"));  // a directory, but no volume
    expect_invalid_drive(combo, "/no/such/mount");
    expect_invalid_drive(combo, "");
    EXPECT_EQ(combo.drive(), a);
    EXPECT_EQ(list.directory(), tree.path("A/x"));

    // B stays among the selector's entries while its directory is gone, so being listed is not
    // enough for a volume to be accepted.
    std::filesystem::remove_all(b);
    expect_invalid_drive(combo, b);
    EXPECT_EQ(list.directory(), tree.path("A/x"));
}

TEST_F(DriveComboBoxTest, ChoosingAVanishedVolumeIsReportedWithinTheSlot) {
    std::vector<std::string> errors;
    error_report_hook = [&](const QString& m) { errors.push_back(m.toStdString()); };
    list.set_directory(tree.path("A/x"));
    std::filesystem::remove_all(b);
    // Emitted directly, not from an event: nothing may leave the slot.
    EXPECT_NO_THROW(emit combo.activated(2));
    // The hook outlives this test and refers to the local vector, so it is cleared before that
    // goes out of scope.
    error_report_hook = nullptr;
    EXPECT_EQ(errors, std::vector<std::string>{"Invalid drive"});
    EXPECT_EQ(combo.drive(), a) << "shows where the list still is";
    EXPECT_EQ(list.directory(), tree.path("A/x"));
}

TEST(DriveComboBox, SystemVolumesStartAtRoot) {
    test_application();
    TDriveComboBox combo;
    TDirectoryListBox list;
    combo.set_dir_list(&list);
    EXPECT_EQ(combo.drive(), "/");
    EXPECT_EQ(list.directory(), "/");
    // The system's own mount table is used here; findText gives -1 because the kernel's /proc is
    // not offered as a volume.
    EXPECT_EQ(combo.findText("/proc"), -1);
    combo.set_drive("/");
    EXPECT_EQ(list.directory(), "/");
}

}  // namespace
