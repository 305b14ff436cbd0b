// Going into directories from the result grid and back up, `larchfield
// DIRECTORY`, the row menu and the window's keys.
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <sys/mount.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "app/grid_navigation.h"
#include "app/main_form.h"
#include "app/start_arguments.h"
#include "app/string_grid.h"
#include "app/info_box.h"
#include "platform/path.h"
#include "tests/support/case_name.h"
#include "tests/support/hermetic_desktop.h"
#include "tests/support/run_program.h"
#include "tests/support/stand_in_viewer.h"
#include "tests/support/temp_tree.h"
#include "tests/app/window_fixture.h"

using namespace analysis;
using namespace settings;
using namespace help;
using namespace app;

namespace {

// The fixture gives a test its own small tree and a shown, active window whose directory is the
// tree's root, but starts no count. A test calls run() itself, or reaches a count through the key,
// click or start directory it is about. Rows are looked up by name through row_named(), so most
// checks do not depend on how the grid is sorted.
class GridNavigation : public MainWindowTest {
protected:
    // The base set-up comes first because the tree, the window holder and the captured errors come
    // from it. The window must be active before keys are sent, or shortcuts such as F5 and Escape
    // would not fire. The zero pump interval takes the clock out of it, so a tree this small still
    // reaches the pump hooks that some tests set.
    void SetUp() override {
        MainWindowTest::SetUp();
        // The sizes are whole kilobytes so that the expected cells can be added by hand: own 2,
        // big 30 + 10 = 40 and small 1, which makes 43 KB for the whole tree.
        tree.file("own", 2048);
        tree.file("big/a", 30 * 1024);
        tree.file("big/inner/b", 10 * 1024);
        tree.file("small/c", 1024);
        form = std::make_unique<TMainForm1>();
        form->show();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        form->run_host().set_pump_interval(std::chrono::nanoseconds(0));
        form->settings_window().set_directory(tree.root());
    }
    TStringGrid* grid() { return ui().Dir_Name_Size_StringGrid; }
    // A read-only view; tests that alter rows or the row count take form->grid() as a non-const
    // reference instead.
    const ResultGrid& cells() { return form->grid(); }
    // A directory of the tree as the window names it: no trailing '/'.
    std::string dir(const std::string& rel = "") const { return platform::without_trailing_slashes(tree.path(rel)); }
    // Reads the full path kept as a property of the label, not the text the label displays, so the
    // comparison is with the exact directory.
    std::string label_path() { return ui().Current_Drive_Dir_Label->property("fullPath").toByteArray().toStdString(); }
    // The click returns only when the run has ended, so the grid can be read on the next line.
    // Whatever has to happen during a run is done from a pump hook set beforehand.
    void run() { QTest::mouseClick(ui().Update_Dir_Info_Button, Qt::LeftButton); }
    // Gives the first data row with this name, or -1. With two rows of the same name the upper one
    // is found, and -1 fails the "at least 2" checks, because data rows begin at row 2.
    int row_named(const std::string& name) {
        for (int row = kFirstDataRow; row < cells().RowCount(); ++row)
            if (cells().Cell(0, row) == name) return row;
        return -1;
    }
    // The point lies in column 0 and is in viewport coordinates, which is why the mouse events go
    // to the viewport and not to the grid widget.
    QPoint centre(int row) { return grid()->cell_rect(0, row).center(); }
    void double_click(int row) { QTest::mouseDClick(grid()->viewport(), Qt::LeftButton, Qt::NoModifier, centre(row)); }
    // Reads back what the window wrote when it closed, so it is meaningful only after a close.
    std::string saved_directory() {
        const std::string ini = config.read("larchfld.ini");
        const std::string key = "MainForm1.DirectoryListBox1.Directory=";
        const auto at = ini.find(key);
        // The value runs from the end of the key to the line's end. With the 38-character key
        // found at 10 and the line feed at 60, it starts at 48 and has 60 - 10 - 38 = 12
        // characters. A last line without a line feed works too, since substr stops at the end of
        // the text.
        return at == std::string::npos ? "" : ini.substr(at + key.size(), ini.find('\n', at) - at - key.size());
    }
};

enum class Opening { DoubleClick, EnterKey };

// Both ways of opening a row run the same test body, so they have to leave the same label, grid
// and saved directory.
class GoingIntoASubdirectory : public GridNavigation, public testing::WithParamInterface<Opening> {};

TEST_P(GoingIntoASubdirectory, MovesTheListThereAndCountsIt) {
    run();
    const int big = row_named("big");
    ASSERT_GE(big, 2);
    if (GetParam() == Opening::DoubleClick) {
        double_click(big);
    } else {
        // Enter acts on the current row, so a single click makes "big" current first. The click
        // alone must not open it.
        QTest::mouseClick(grid()->viewport(), Qt::LeftButton, Qt::NoModifier, centre(big));
        QTest::keyClick(grid(), Qt::Key_Return);
    }
    EXPECT_EQ(label_path(), dir("big"));
    EXPECT_EQ(form->grid_root(), dir("big"));
    // The test calls run() only once, for the root. Finding "inner" therefore shows that opening
    // the row started the second count by itself.
    EXPECT_GE(row_named("inner"), 2) << "the run came at once";
    // 30 KB from big/a and 10 KB from big/inner/b.
    EXPECT_EQ(cells().Cell(1, kTotalsRow), "40 KB");
    // Closing writes the settings, so it has to come before the saved directory is read.
    form->close();
    EXPECT_EQ(saved_directory(), dir("big"));
    EXPECT_TRUE(errors.empty());
}

INSTANTIATE_TEST_SUITE_P(Ways, GoingIntoASubdirectory, testing::Values(Opening::DoubleClick, Opening::EnterKey));

TEST_F(GridNavigation, BackspaceAndTheParentRowGoUpButNotAboveTheVolume) {
    // The tree is a volume of its own here, so its root is as far up as it goes.
    ui().DriveComboBox1->set_volumes({{"/", "/dev/root", "ext4"}, {dir(), "/dev/tree", "ext4"}});
    // Starts two levels below the volume's root, so that Backspace and the parent row each have
    // one step to make before the top is reached.
    form->settings_window().set_directory(dir("big/inner"));
    run();
    QTest::keyClick(grid(), Qt::Key_Backspace);
    EXPECT_EQ(label_path(), dir("big"));
    EXPECT_GE(row_named("inner"), 2);

    // The row's name begins with a space, and the lookup compares whole cell texts, so the space
    // must be there.
    double_click(row_named(" <..Parent..>"));
    EXPECT_EQ(label_path(), dir());
    EXPECT_GE(row_named("small"), 2);

    // The revision changes when the grid is written. Taken before the two attempts and compared
    // after them, it catches even a count that would have filled in the same rows again.
    const std::uint64_t revision = cells().revision();
    QTest::keyClick(grid(), Qt::Key_Backspace);
    double_click(row_named(" <..Parent..>"));
    EXPECT_EQ(label_path(), dir()) << "the volume's root is the top";
    EXPECT_EQ(cells().revision(), revision) << "and nothing ran";
    EXPECT_TRUE(errors.empty());
}

// Two rows carry the same text here, so only the kind stored with each row can tell the way up
// from a real subdirectory.
TEST_F(GridNavigation, ASubdirectoryNamedLikeTheParentRowIsToldByTheRunsMark) {
    tree.file(" <..Parent..>/d", 1024);
    run();
    ResultGrid& g = form->grid();
    ASSERT_EQ(g.Cell(0, 3), " <..Parent..>") << "the stable sort keeps the run's own row first";
    // The kinds are set by hand after the run so that the test rests on them alone: row 2 stands
    // for the root's own 2 KB, row 3 for the folder with 1 KB in it.
    g.set_row_info(2, {.bytes = 2048, .kind = analysis::RowKind::Parent});
    g.set_row_info(3, {.bytes = 1024, .kind = analysis::RowKind::Subdirectory});
    // The row is given by number because row_named() would return row 2, the upper of the two. If
    // the text decided, this would go up instead of into the folder.
    double_click(3);
    EXPECT_EQ(label_path(), dir(" <..Parent..>"));
    EXPECT_TRUE(errors.empty());
}

// Only the rows a stop leaves are aborted rows; one so named by its folder is
// a subdirectory like any other, and its count ran to its end.
TEST_F(GridNavigation, ASubdirectoryNamedLikeTheAbortedRowsIsOne) {
    tree.file("*** Aborted !!/d", 1024);
    run();
    const int row = row_named("*** Aborted !!");
    ASSERT_GE(row, 2);
    EXPECT_TRUE(run_finished(cells()));
    // The 1024 bytes of the one file read as 1.0 KiB. The tip has to start with the size, as an
    // ordinary subdirectory's does, although the name is the one a stop writes.
    EXPECT_TRUE(grid()->row_tool_tip(row).startsWith("1.0 KiB, ")) << grid()->row_tool_tip(row).toStdString();
    double_click(row);
    EXPECT_EQ(label_path(), dir("*** Aborted !!"));
    EXPECT_TRUE(errors.empty());
}

// A tmpfs below the counted folder: its row is marked and says why it reads
// 0; Enter counts that file system. The other rows are as without it.
TEST_F(GridNavigation, AMountPointsRowIsMarkedAndEnterCountsIt) {
    // Written before the mount, this file ends up hidden beneath the tmpfs. Its 1 KB must appear
    // neither in the count of the root nor in that of the mount point.
    tree.file("mnt/under", 1024);
    // Mounting needs privileges that a normal test run lacks, so a refusal skips the test and does
    // not fail it.
    if (::mount("larchfield-test", tree.path("mnt").c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "a tmpfs cannot be mounted here (needs root)";
    // A failed ASSERT returns from the test body at once, and the destructor still unmounts then.
    // It also runs before the fixture's TearDown. MNT_DETACH takes the mount out of the tree even
    // if something still uses it.
    struct Unmount {
        std::string at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{tree.path("mnt")};
    // Written after the mount, so these files are on the tmpfs: 4 KB directly in it and 2 KB in a
    // folder below.
    tree.file("mnt/on_tmpfs", 4096);
    tree.file("mnt/sub/g", 2048);
    run();
    const int mnt = row_named("mnt");
    ASSERT_GE(mnt, 2);
    // The 6 KB on the tmpfs are left out, and so is the 1 KB hidden under it.
    EXPECT_EQ(cells().Cell(1, mnt), "0 KB");
    EXPECT_EQ(cells().Cell(2, mnt), "0");
    EXPECT_TRUE(grid()->row_other_file_system(mnt));
    // Being on another file system and having had a read problem are separate marks, and a mount
    // point gets only the first.
    EXPECT_FALSE(grid()->row_marked(mnt)) << "not a read problem";
    EXPECT_EQ(grid()->row_tool_tip(mnt).toStdString(), "another file system, not counted; Enter counts it");
    // Only the first element names std::pair; the loop's element type is deduced from it, which
    // lets the others be bare braces.
    for (const auto& [name, kb] : {std::pair{" <..Parent..>", "2 KB"}, {"big", "40 KB"}, {"small", "1 KB"}}) {
        const int row = row_named(name);
        ASSERT_GE(row, 2) << name;
        EXPECT_EQ(cells().Cell(1, row), kb) << name;
        EXPECT_FALSE(grid()->row_other_file_system(row)) << name;
        EXPECT_FALSE(grid()->row_tool_tip(row).contains("file system")) << name;
    }
    // 2 + 40 + 1 = 43 KB, the same total as without the mount.
    EXPECT_EQ(cells().Cell(1, kTotalsRow), "43 KB");
    EXPECT_FALSE(grid()->row_other_file_system(kTotalsRow));

    QTest::mouseClick(grid()->viewport(), Qt::LeftButton, Qt::NoModifier, centre(mnt));
    QTest::keyClick(grid(), Qt::Key_Return);
    EXPECT_EQ(form->grid_root(), dir("mnt"));
    // 4 + 2 = 6 KB. Had the count seen the directory under the mount, it would have found the 1 KB
    // of mnt/under.
    EXPECT_EQ(cells().Cell(1, kTotalsRow), "6 KB") << "the tmpfs's own files, not what it hides";
    EXPECT_EQ(cells().Cell(1, row_named(" <..Parent..>")), "4 KB");
    // Once the tmpfs is itself the counted root, its folders are on the root's own file system, so
    // no row may keep the mark.
    for (int row = kFirstDataRow; row < cells().RowCount(); ++row)
        EXPECT_FALSE(grid()->row_other_file_system(row)) << cells().Cell(0, row);
    EXPECT_TRUE(errors.empty());
}

TEST_F(GridNavigation, RowsThatNameNoDirectoryDoNothing) {
    // Pressing Stop at the first pump ends the run early, which is how the grid gets an aborted
    // row.
    form->run_host().set_pump_hook([&](int n) {
        if (n == 1) QTest::mouseClick(ui().Stop_Button, Qt::LeftButton);
    });
    run();
    // The hook stays set until it is replaced, so it is cleared before anything else can start a
    // run and be stopped by it.
    form->run_host().set_pump_hook(nullptr);
    ResultGrid& g = form->grid();
    const int aborted = g.RowCount() - 1;
    ASSERT_EQ(g.Cell(0, aborted), "*** Aborted !!");
    // Adds a row with no name and no kind under the aborted one; sync() then lets the widget take
    // over the new row count before the row is used.
    g.SetRowCount(g.RowCount() + 1);  // and an empty row below
    grid()->sync();
    // Taken after the row was added, so that this change is not mistaken for a run.
    const std::uint64_t revision = g.revision();
    // The signal is emitted directly so that the handler also sees the rows above the data and the
    // empty row at the bottom, whatever the widget itself does with a click on them. The double
    // click after the loop covers the mouse's way in.
    for (int row : {0, 1, aborted - 1, aborted, aborted + 1}) {
        emit grid()->row_opened(row);
        EXPECT_EQ(label_path(), dir()) << row;
    }
    double_click(aborted);
    EXPECT_EQ(g.revision(), revision);
    EXPECT_TRUE(errors.empty());
}

TEST_F(GridNavigation, ARowWhoseDirectoryHasGoneIsReportedAndTheWindowStays) {
    run();
    const int small = row_named("small");
    // Deleted after the run, so the grid still offers a row for a folder that no longer exists.
    std::filesystem::remove_all(dir("small"));
    double_click(small);
    // Comparing the whole list shows that the problem is reported exactly once.
    EXPECT_EQ(errors, std::vector<std::string>{"Invalid filename"});
    EXPECT_EQ(label_path(), dir());
    // A new count would not have listed the deleted folder, so its row still being there means
    // that the old grid was left alone.
    EXPECT_EQ(cells().Cell(0, small), "small") << "no run";
}

// Keys pressed while a count is running are held back and carried out after it, and the same
// request made twice is carried out once.
TEST_F(GridNavigation, ARequestDuringARunWaitsForItsEnd) {
    form->settings_window().set_directory(dir("big"));
    bool held = false;
    form->run_host().set_pump_hook([&](int n) {
        if (n != 1) return;
        // Two presses during the run. If both counted, the window would end up one level above the
        // tree's root.
        QTest::keyClick(grid(), Qt::Key_Backspace);
        QTest::keyClick(grid(), Qt::Key_Backspace);
        // Sampled inside the hook, straight after the keys: the run must still be going and the
        // label must not have moved yet.
        held = form->analysis().run_in_progress() && label_path() == dir("big");
    });
    run();
    form->run_host().set_pump_hook(nullptr);
    EXPECT_TRUE(held);
    // The finished run is that of "big", which has no "small" in it. A run whose directory changed
    // midway would show it.
    EXPECT_EQ(row_named("small"), -1) << "the first run ended as it began";
    // The request held back is carried out from the event loop after the click has returned, so
    // the test has to wait for it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return row_named("small") >= 2; }));
    EXPECT_EQ(label_path(), dir()) << "one level up, once";
    EXPECT_GE(row_named("small"), 2);
}

TEST_F(GridNavigation, ARequestDuringARunIsDroppedWhenTheWindowClosesMeanwhile) {
    form->settings_window().set_directory(dir("big"));
    form->run_host().set_pump_hook([&](int n) {
        if (n != 1) return;
        QTest::keyClick(grid(), Qt::Key_Backspace);
        // The step up is already held back when Exit is pressed in the same run, so the close has
        // to win over a request made before it.
        QTest::mouseClick(ui().Exit_Button, Qt::LeftButton);
    });
    run();
    form->run_host().set_pump_hook(nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form->isVisible(); }));
    QCoreApplication::processEvents();  // a request held back would run now
    // The close saves the directory that was being counted, not the one the dropped request would
    // have led to.
    EXPECT_EQ(saved_directory(), dir("big"));
    EXPECT_EQ(label_path(), dir("big")) << "no run after the close";
}

TEST_F(GridNavigation, AStartDirectoryIsOpenedAndCounted) {
    form->open_start_directory(start_directory_path(dir("big")));
    // open_start_directory() returns before the count is made, so both the rows here and the error
    // below are waited for.
    EXPECT_TRUE(QTest::qWaitFor([&] { return row_named("inner") >= 2; }));
    EXPECT_EQ(label_path(), dir("big"));
    EXPECT_TRUE(errors.empty());

    // A missing folder still comes back as a path from start_directory_path(). It is the window
    // that reports it, and it stays where it was.
    form->open_start_directory(start_directory_path(dir("none")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !errors.empty(); }));
    EXPECT_EQ(errors, std::vector<std::string>{"Invalid filename"});
    EXPECT_EQ(label_path(), dir("big"));
}

TEST_F(GridNavigation, TheRowMenuCopiesThePathAndOpensTheFolder) {
    tree.dir("line\nfeed\xe2\x80\x8f");
    run();
    const int big = row_named("big");
    // Opening the menu blocks until it is closed, so the keys are put on a timer before the event
    // is sent. `downs` picks the entry: one Down is Open Folder, two is the entry that copies the
    // path.
    auto choose_in = [&](int row, int downs) {
        QTimer::singleShot(50, [downs] {
            QWidget* menu = QApplication::activePopupWidget();
            // If no menu is up when the timer fires, this stops the lambda before keys are sent to
            // a null widget.
            ASSERT_NE(qobject_cast<QMenu*>(menu), nullptr);
            for (int i = 0; i < downs; ++i) QTest::keyClick(menu, Qt::Key_Down);
            QTest::keyClick(menu, Qt::Key_Return);
        });
        // The event is built by hand with both the viewport's and the screen's position, so that
        // the handler can find the row and place the menu.
        QContextMenuEvent event(QContextMenuEvent::Mouse, centre(row), grid()->viewport()->mapToGlobal(centre(row)));
        QApplication::sendEvent(grid()->viewport(), &event);
    };
    auto choose = [&](int downs) { choose_in(big, downs); };
    choose(2);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), dir("big"));
    // A line feed pasted into a terminal would run what follows it; the path
    // is copied as the report's table writes names.
    const int line_feed = row_named("line\nfeed\xe2\x80\x8f");
    ASSERT_GE(line_feed, 2);
    choose_in(line_feed, 2);
    // Each byte of the awkward characters becomes a backslash, an x and two hex digits: the line
    // feed turns into \x0a and the three bytes after "feed" into \xe2\x80\x8f. The copied text is
    // therefore a single line.
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), dir() + "/line\\x0afeed\\xe2\\x80\\x8f");

    // The user's file manager, with no mimeapps.list; the system's desktop
    // files name Larchfield, which is what xdg-open would start.
    TempTree desk;
    make_stand_in_viewer(desk, "viewer");                 // xdg-open: must not run
    make_stand_in_viewer(desk, "files", "file-manager");  // the user's file manager
    desk.write("data/applications/files.desktop",
               "[Desktop Entry]\nType=Application\nName=Files\nExec=" + desk.path("files/file-manager") +
                   " %f\nMimeType=inode/directory;\n");
    desk.write("sys/applications/larchfield.desktop",
               "[Desktop Entry]\nType=Application\nName=Larchfield\nExec=larchfield %f\nMimeType=inode/directory;\n");
    desk.write("sys/applications/mimeinfo.cache", "[MIME Cache]\ninode/directory=larchfield.desktop;\n");
    {
        // Both data folders point into the temporary tree, so the desktop files installed on the
        // machine cannot decide which program is started.
        ScopedEnv path("PATH", desk.path("viewer"));
        ScopedEnv data("XDG_DATA_HOME", desk.path("data"));
        ScopedEnv data_dirs("XDG_DATA_DIRS", desk.path("sys"));
        choose(1);
    }
    EXPECT_EQ(stand_in_arguments(desk, "files"), std::vector<std::string>{dir("big")});
    // Nothing can signal that a program was not started, so the test gives it 200 ms and expects
    // no recorded arguments.
    EXPECT_EQ(stand_in_arguments(desk, "viewer", std::chrono::milliseconds(200)), std::nullopt);
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(infos.empty());
}

// With no file manager set as the default, the desktop's choice for folders
// is Larchfield's own entry: Open Folder starts the next application for
// folders, or says that there is none, and never hands the folder to xdg-open.
TEST_F(GridNavigation, OpenFolderNeverStartsThisProgram) {
    run();
    const int big = row_named("big");
    TempTree desk;
    make_stand_in_viewer(desk, "viewer");                 // xdg-open: must not run
    make_stand_in_viewer(desk, "files", "file-manager");  // the next application for folders
    // Makes Larchfield's own entry the explicit default for folders, the choice that has to be
    // passed over.
    config.write("mimeapps.list", "[Default Applications]\ninode/directory=larchfield.desktop;\n");
    desk.write("data/applications/larchfield.desktop",
               "[Desktop Entry]\nType=Application\nName=Larchfield\nExec=larchfield %f\nMimeType=inode/directory;\n");
    desk.write("sys/applications/files.desktop",
               "[Desktop Entry]\nType=Application\nName=Files\nExec=" + desk.path("files/file-manager") +
                   " %U\nMimeType=inode/directory;\n");
    ScopedEnv path("PATH", desk.path("viewer"));
    ScopedEnv data("XDG_DATA_HOME", desk.path("data"));
    ScopedEnv data_dirs("XDG_DATA_DIRS", desk.path("sys"));
    // Sends the menu event as the test above does, always with one Down. The timer again comes
    // first, because sending the event blocks while the menu is open.
    auto open_folder = [&] {
        QTimer::singleShot(50, [] {
            QWidget* menu = QApplication::activePopupWidget();
            ASSERT_NE(qobject_cast<QMenu*>(menu), nullptr);
            QTest::keyClick(menu, Qt::Key_Down);  // Open Folder
            QTest::keyClick(menu, Qt::Key_Return);
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, centre(big), grid()->viewport()->mapToGlobal(centre(big)));
        QApplication::sendEvent(grid()->viewport(), &event);
    };
    open_folder();
    // The arguments are collected before the desktop file is removed, so the first start is
    // complete when the second attempt begins.
    const auto started = stand_in_arguments(desk, "files");
    // With this entry gone, the only one left for folders is Larchfield's own, so the second
    // attempt has nothing it may start.
    std::remove(desk.path("sys/applications/files.desktop").c_str());
    open_folder();
    EXPECT_EQ(started, std::vector<std::string>{"file://" + dir("big")});
    EXPECT_EQ(infos, std::vector<std::string>{"No file manager is set up to open folders."});
    EXPECT_EQ(stand_in_arguments(desk, "viewer", std::chrono::milliseconds(200)), std::nullopt);
    EXPECT_TRUE(errors.empty());
}

TEST_F(GridNavigation, KeysForUpdateStopAndExit) {
    // The shortcut's press of the button may come after keyClick has returned, so the test waits
    // for the 43 KB total and does not read it at once.
    QTest::keyClick(form.get(), Qt::Key_F5);
    // A shortcut presses the button the way a click does.
    EXPECT_TRUE(QTest::qWaitFor([&] { return cells().Cell(1, kTotalsRow) == "43 KB"; })) << cells().Cell(1, kTotalsRow);

    form->run_host().set_pump_hook([&](int n) {
        if (n != 1) return;
        QTest::keyClick(form.get(), Qt::Key_Escape);
        // Waits inside the hook until the stop flag is set. Without that, so small a count could
        // finish before the Escape shortcut was handled, and no aborted row would be left.
        EXPECT_TRUE(QTest::qWaitFor([&] { return form->run_host().stop_flag(); }));
    });
    run();
    form->run_host().set_pump_hook(nullptr);
    EXPECT_EQ(cells().Cell(0, cells().RowCount() - 1), "*** Aborted !!");

    QTest::keyClick(form.get(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form->isVisible(); }));
}

TEST_F(GridNavigation, F6PutsTheKeyboardOnTheGrid) {
    run();
    // Puts the focus elsewhere first, so that the grid having it afterwards can only be the work
    // of F6.
    ui().Update_Dir_Info_Button->setFocus();
    QTest::keyClick(form.get(), Qt::Key_F6);
    EXPECT_TRUE(grid()->hasFocus());
    EXPECT_FALSE(grid()->focusPolicy() & Qt::TabFocus) << "still no Tab stop";
    QTest::keyClick(grid(), Qt::Key_Down);
    // current_cell() holds the column in x and the row in y. One Down leads to row 3, just below
    // the first data row.
    EXPECT_EQ(grid()->current_cell().y(), 3) << "the arrow keys work at once";
}

TEST_F(GridNavigation, GoingUpMakesTheFolderLeftTheCurrentRowInView) {
    // Makes d100 to d139. With three digits in every name, text order and number order agree, so
    // d137 is near the end of the list.
    for (int i = 0; i < 40; ++i) tree.file("many/d" + std::to_string(100 + i) + "/f", 1024);
    form->settings_window().set_directory(dir("many/d137"));
    run();
    grid()->setFocus();
    QTest::keyClick(grid(), Qt::Key_Backspace);
    ASSERT_EQ(label_path(), dir("many"));
    const int left = row_named("d137");
    // Makes sure the test means something: if the row were on the first screen anyway, the check
    // for scrolling would pass without any.
    ASSERT_GT(left, 2 + 20) << "far below the first screen";
    EXPECT_EQ(grid()->current_cell(), QPoint(0, left));
    const QRect cell = grid()->cell_rect(0, left);
    EXPECT_FALSE(cell.isEmpty());
    // The whole cell has to lie inside the viewport; one cut off at the edge does not count as in
    // view.
    EXPECT_TRUE(grid()->viewport()->rect().contains(cell)) << "scrolled into view";

    // The parent row goes up the same way.
    grid()->set_top_row(2);
    // The list was scrolled back to row 2 just before, because the double click needs the parent
    // row on screen to have a place to hit.
    double_click(row_named(" <..Parent..>"));
    ASSERT_EQ(label_path(), dir());
    EXPECT_EQ(grid()->current_cell(), QPoint(0, row_named("many")));
}

// The cases fill the fields by position. The last three have defaults, so a case without options
// needs only the arguments, the error flag and the directory.
struct ArgumentsCase {
    std::vector<std::string> args;
    bool usage_error;
    std::optional<std::string> directory;
    bool help = false;
    bool version = false;
    std::optional<std::string> scan = std::nullopt;
};

class StartArgumentsTest : public testing::TestWithParam<ArgumentsCase> {};

TEST_P(StartArgumentsTest, OneDirectoryAtMost) {
    const StartArguments parsed = parse_start_arguments(GetParam().args);
    EXPECT_EQ(parsed.usage_error, GetParam().usage_error);
    EXPECT_EQ(parsed.directory, GetParam().directory);
    EXPECT_EQ(parsed.help, GetParam().help);
    EXPECT_EQ(parsed.version, GetParam().version);
    EXPECT_EQ(parsed.scan, GetParam().scan);
}

// The cases fix these rules: "--" ends the options, "-" alone is a directory, and --help or
// --version leave the directory unset. --scan needs a value that is not empty, may come once and
// does not go with a directory. Written with "=", its value may start with a dash. Two directories
// or an unknown option are usage errors.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartArgumentsTest,
    testing::Values(ArgumentsCase{{}, false, std::nullopt}, ArgumentsCase{{"/tmp"}, false, "/tmp"},
                    ArgumentsCase{{"a b"}, false, "a b"}, ArgumentsCase{{"a", "b"}, true, std::nullopt},
                    ArgumentsCase{{"--help"}, false, std::nullopt, true},
                    ArgumentsCase{{"/tmp", "--version"}, false, std::nullopt, false, true},
                    ArgumentsCase{{"--", "--help"}, false, "--help"}, ArgumentsCase{{"-h"}, true, std::nullopt},
                    ArgumentsCase{{"-x", "/tmp"}, true, std::nullopt}, ArgumentsCase{{"--", "-x"}, false, "-x"},
                    ArgumentsCase{{"-"}, false, "-"},
                    ArgumentsCase{{"--scan", "h.json"}, false, std::nullopt, false, false, "h.json"},
                    ArgumentsCase{{"--scan=-x"}, false, std::nullopt, false, false, "-x"},
                    ArgumentsCase{{"--scan"}, true, std::nullopt}, ArgumentsCase{{"--scan="}, true, std::nullopt},
                    ArgumentsCase{{"/tmp", "--scan", "h.json"}, true, std::nullopt},
                    ArgumentsCase{{"--scan", "a", "--scan", "b"}, true, std::nullopt},
                    ArgumentsCase{{"--", "--scan"}, false, "--scan"}));

TEST(StartDirectoryPath, RelativeToTheWorkingFolderWithLinksResolved) {
    TempTree tree;
    tree.dir("real/sub");
    tree.symlink("link", "real");
    // The working folder belongs to the whole process, so it is put back before the checks, where
    // a failure could not leave it changed for later tests.
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(tree.path("real"));
    const std::string relative = start_directory_path("sub");
    const std::string missing = start_directory_path("none");
    std::filesystem::current_path(cwd);
    // The temporary folder may itself lie behind a link, so the expected paths are built from its
    // resolved name.
    const std::string real = std::filesystem::canonical(tree.path("real")).string();
    EXPECT_EQ(relative, real + "/sub");
    EXPECT_EQ(missing, real + "/none");
    EXPECT_EQ(start_directory_path(tree.path("link")), real);
}

struct PlatformCase {
    const char* wayland_display;
    const char* display;
    const char* qpa_platform;
    bool platform_argument;
    const char* expected;  // QT_QPA_PLATFORM afterwards; nullptr: unset
};

// The function under test reads and writes the process's environment, so each case sets three
// variables and TearDown restores them, with an empty optional meaning that the variable was not
// set.
class PreferXcb : public testing::TestWithParam<PlatformCase> {
protected:
    // CTest chose a platform for this very program: put it back afterwards.
    void TearDown() override {
        for (const auto& [name, value] : saved)
            if (value) setenv(name, value->c_str(), 1);
            else unsetenv(name);
    }
    static void put(const char* name, const char* value) {
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    static std::optional<std::string> get(const char* name) {
        // The value is copied at once, because a later setenv or unsetenv may invalidate the
        // pointer getenv returned.
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    }
    // Filled while the fixture is being constructed, before the test body changes a variable, so
    // it holds the values from before the case.
    std::vector<std::pair<const char*, std::optional<std::string>>> saved{{"WAYLAND_DISPLAY", get("WAYLAND_DISPLAY")},
                                                                          {"DISPLAY", get("DISPLAY")},
                                                                          {"QT_QPA_PLATFORM", get("QT_QPA_PLATFORM")}};
};

TEST_P(PreferXcb, OnlyUnderWaylandWithXWaylandAndNoChoiceMade) {
    const PlatformCase& c = GetParam();
    put("WAYLAND_DISPLAY", c.wayland_display);
    put("DISPLAY", c.display);
    put("QT_QPA_PLATFORM", c.qpa_platform);
    char name[] = "larchfield", option[] = "-platform", value[] = "wayland";
    char* argv[] = {name, option, value, nullptr};
    // The same array serves both kinds of case: a count of 3 shows the function "-platform
    // wayland", a count of 1 only the program's name.
    const bool chose = prefer_xcb_under_wayland(c.platform_argument ? 3 : 1, argv);
    EXPECT_EQ(get("QT_QPA_PLATFORM"), c.expected ? std::optional<std::string>(c.expected) : std::nullopt);
    // The function may report a choice only when it made one. In the case where "wayland" was
    // already set, the variable has a value afterwards and the result is still false.
    EXPECT_EQ(chose, c.expected && std::string(c.expected) == "xcb;wayland" && !c.qpa_platform);
    if (chose) {
        forget_platform_choice();
        EXPECT_EQ(get("QT_QPA_PLATFORM"), std::nullopt) << "programs started later do not inherit it";
    }
}

// Only the first case leads to a choice. The others each change one thing: no X display, no
// Wayland display, a platform already set in the environment, or one given on the command line.
INSTANTIATE_TEST_SUITE_P(Cases, PreferXcb,
                         testing::Values(PlatformCase{"wayland-0", ":0", nullptr, false, "xcb;wayland"},
                                         PlatformCase{"wayland-0", nullptr, nullptr, false, nullptr},
                                         PlatformCase{nullptr, ":0", nullptr, false, nullptr},
                                         PlatformCase{"wayland-0", ":0", "wayland", false, "wayland"},
                                         PlatformCase{"wayland-0", ":0", nullptr, true, nullptr}));

#ifdef LARCHFIELD_PROGRAM
TEST(StartArgumentsProgram, BadUsageGivesAUsageLineAndStatus2) {
    // CTest's QT_QPA_PLATFORM=offscreen comes with the environment.
    ProgramRun run;
    run.argv = {LARCHFIELD_PROGRAM, "one", "two"};
    const ProgramResult r = run_program(run);
    EXPECT_EQ(r.status, 2);
    // Searches for the usage line anywhere in the error output, so other lines around it do not
    // matter.
    EXPECT_NE(r.err.find(std::string(kLarchfieldUsage) + "\n"), std::string::npos) << r.err;
}

struct NoWindowCase {
    std::string what;
    std::vector<std::string> args;
    std::vector<std::string> env;  // besides an empty HOME and XDG folders
    int status;
    std::string out_starts;  // what stdout begins with
    std::string err;         // what stderr says, exactly
};

class StartWithoutWindow : public testing::TestWithParam<NoWindowCase> {};

// Nothing here may abort or need a display: Qt's own abort on a missing
// display dumps core, which a user reads as a crash.
TEST_P(StartWithoutWindow, AnswersInOneLineAndExits) {
    TempTree home;
    ProgramRun run;
    run.argv = {LARCHFIELD_PROGRAM};
    for (const std::string& a : GetParam().args) run.argv.push_back(a);
    // Giving an environment replaces the inherited one. Otherwise the DISPLAY or QT_QPA_PLATFORM
    // of the test run would reach the program, and the cases without a display would find one.
    run.env =
        std::vector<std::string>{"HOME=" + home.path(""), "XDG_CONFIG_HOME=" + home.path(""), "PATH=/usr/bin:/bin"};
    for (const std::string& e : GetParam().env) run.env->push_back(e);
    const ProgramResult r = run_program(run);
    EXPECT_EQ(r.status, GetParam().status) << r.err;
    // rfind with position 0 tests only the beginning, so an empty expectation accepts any output.
    EXPECT_EQ(r.out.rfind(GetParam().out_starts, 0), 0u) << r.out;
    EXPECT_EQ(r.err, GetParam().err);
}

// Help and version have to answer with status 0 although no display is set, and a display that
// cannot be used gives status 1. Where two platforms are listed, the message is about the first
// one.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartWithoutWindow,
    testing::Values(NoWindowCase{"help", {"--help"}, {}, 0, std::string(kLarchfieldUsage) + "\n", ""},
                    NoWindowCase{"version", {"--version"}, {}, 0, std::string(kLarchfieldVersion) + "\n", ""},
                    NoWindowCase{"no DISPLAY", {}, {}, 1, "", "larchfield: no display (DISPLAY is not set)\n"},
                    NoWindowCase{"display that does not answer",
                                 {"/tmp"},
                                 {"DISPLAY=:1234567"},
                                 1,
                                 "",
                                 "larchfield: cannot open display ':1234567'\n"},
                    NoWindowCase{"wayland without a compositor",
                                 {},
                                 {"QT_QPA_PLATFORM=wayland"},
                                 1,
                                 "",
                                 "larchfield: no display (WAYLAND_DISPLAY is not set)\n"},
                    NoWindowCase{"either of two platforms",
                                 {},
                                 {"QT_QPA_PLATFORM=wayland;xcb", "DISPLAY=:1234567"},
                                 1,
                                 "",
                                 "larchfield: no display (WAYLAND_DISPLAY is not set)\n"}),
    NameByWhat{});
#endif

}  // namespace
