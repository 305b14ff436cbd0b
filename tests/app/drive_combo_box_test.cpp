#include "window_fixture.h"
#include "app/drive_combo_box.h"

#include "app/directory_list_box.h"
#include "support/temp_tree.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

void expect_invalid_drive(TDriveComboBox& combo, const std::string& mount_path) {
    try {
        combo.SetDrive(mount_path);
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
        combo.SetVolumes({{"/", "/dev/root", "ext4"}, {a, "/dev/sda1", "ext4"}, {b, "host:/export", "nfs"}});
        combo.SetDirList(&list);
    }

    static void SetUpTestSuite() { Test_Application(); }  // before any member widget

    TempTree tree;
    std::string a, b;
    TDriveComboBox combo;
    TDirectoryListBox list;
};

TEST_F(DriveComboBoxTest, ListsVolumesByMountPath) {
    ASSERT_EQ(combo.count(), 3);
    EXPECT_EQ(combo.itemText(0).toStdString(), "/");
    EXPECT_EQ(combo.itemText(1).toStdString(), a);
    EXPECT_EQ(combo.Drive(), "/");
}

TEST_F(DriveComboBoxTest, ChoosingAVolumeGoesToTheDirectoryLastVisitedOnIt) {
    list.SetDirectory(tree.path("A/x/y"));
    EXPECT_EQ(combo.Drive(), a);  // the selector follows the list
    EXPECT_EQ(list.Directory(), tree.path("A/x/y"));  // and does not move it
    list.SetDirectory(tree.path("B/z"));
    EXPECT_EQ(combo.Drive(), b);

    QTest::keyClick(&combo, Qt::Key_Up);  // as the user would: from B to A
    EXPECT_EQ(combo.Drive(), a);
    EXPECT_EQ(list.Directory(), tree.path("A/x/y"));
    EXPECT_EQ(list.ItemPath(0), a);

    combo.SetDrive(b + "/");
    EXPECT_EQ(list.Directory(), tree.path("B/z"));

    combo.SetDrive("/");
    EXPECT_EQ(list.Directory(), "/");  // never visited on "/": its root

    std::filesystem::remove(tree.path("B/z"));
    combo.SetDrive(b);
    EXPECT_EQ(list.Directory(), b);  // the last one is gone: the root
}

TEST_F(DriveComboBoxTest, UnknownOrVanishedMountIsInvalidDrive) {
    list.SetDirectory(tree.path("A/x"));
    expect_invalid_drive(combo, tree.path("A/x"));  // a directory, but no volume
    expect_invalid_drive(combo, "/no/such/mount");
    expect_invalid_drive(combo, "");
    EXPECT_EQ(combo.Drive(), a);
    EXPECT_EQ(list.Directory(), tree.path("A/x"));

    std::filesystem::remove_all(b);
    expect_invalid_drive(combo, b);
    EXPECT_EQ(list.Directory(), tree.path("A/x"));
}

TEST_F(DriveComboBoxTest, ChoosingAVanishedVolumeIsReportedWithinTheSlot) {
    std::vector<std::string> errors;
    Error_Report_Hook = [&](const QString& m) { errors.push_back(m.toStdString()); };
    list.SetDirectory(tree.path("A/x"));
    std::filesystem::remove_all(b);
    // Emitted directly, not from an event: nothing may leave the slot.
    EXPECT_NO_THROW(emit combo.activated(2));
    Error_Report_Hook = nullptr;
    EXPECT_EQ(errors, std::vector<std::string>{"Invalid drive"});
    EXPECT_EQ(combo.Drive(), a) << "shows where the list still is";
    EXPECT_EQ(list.Directory(), tree.path("A/x"));
}

TEST(DriveComboBox, SystemVolumesStartAtRoot) {
    Test_Application();
    TDriveComboBox combo;
    TDirectoryListBox list;
    combo.SetDirList(&list);
    EXPECT_EQ(combo.Drive(), "/");
    EXPECT_EQ(list.Directory(), "/");
    EXPECT_EQ(combo.findText("/proc"), -1);
    combo.SetDrive("/");
    EXPECT_EQ(list.Directory(), "/");
}

}  // namespace
