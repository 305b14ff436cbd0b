// The window showing a scan read from a file: the rows of the live count of
// the tree it was made of, browsing within it and never above its root, no
// Trash nor Open Folder, a file that is no scan told of in a box, and Close
// Scan back to live counting.
#include <QApplication>
#include <QMenu>
#include <QTreeWidget>
#include <QTest>
#include <QDateTime>
#include <QTimer>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <tuple>

#include <gtest/gtest.h>

#include "analysis/grid_texts.h"
#include "analysis/usage_run.h"
#include "app/grid_navigation.h"
#include "app/largest_files_window.h"
#include "app/map_window.h"
#include "app/main_form.h"
#include "app/message_box.h"
#include "platform/path.h"
#include "tests/analysis/test_host.h"
#include "tests/app/window_fixture.h"
#include "tests/support/run_program.h"

using namespace analysis;
using namespace app;

namespace {

// What the grid shows of a row: no inode or device, which a scan need not keep.
using Row = std::tuple<std::string, std::string, std::string, RowKind, std::int64_t, std::int64_t, std::int64_t>;
using Rows = std::vector<Row>;

// Starts at the totals row, so a comparison covers the totals as well. The rows stay in grid
// order, so a different sort makes two results unequal.
Rows rows_of(const ResultGrid& g) {
    Rows rows;
    for (int r = kTotalsRow; r < g.RowCount(); ++r) {
        const RowInfo& i = g.info(r);
        rows.emplace_back(g.Cell(0, r), g.Cell(1, r), g.Cell(2, r), i.kind, i.bytes, i.kb, i.files);
    }
    return rows;
}

// Compares two ways to the same rows: the window reading an exported file, and fresh(), which
// counts the live tree at that moment. Expected sizes therefore need not be written out, and the
// tree can change during a test as long as it is exported again. The exports go to a temporary
// tree of their own, so that they are not counted themselves.
class ScanView : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        tree.file("own", 2048);
        tree.file("a/f", 3000);
        tree.file("a/b/c/g", 5000);
        tree.file("a/b/x", 70 * 1024);
        // A second name for a/f inside a/b, so that the sizes can depend on how hard links are
        // counted.
        link(tree.path("a/f").c_str(), tree.path("a/b/hard").c_str());
        tree.dir("empty");
        // From 0 to 4000 bytes, so the first of these folders holds an empty file.
        for (int i = 0; i < 5; ++i) tree.file("wide/d" + std::to_string(i) + "/f", i * 1000);
        // Says yes to everything: a move offered by mistake would really happen, and the test
        // would see both the count and the missing folder.
        confirmation_box_hook = [this](const QString&) {
            ++confirmations;
            return true;
        };
        form = std::make_unique<TMainForm1>();
        form->show();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        form->run_host().set_pump_interval(std::chrono::nanoseconds(0));
    }
    void TearDown() override {
        // This hook holds the fixture's `this`; both hooks are globals that would carry over into
        // the next test.
        confirmation_box_hook = nullptr;
        open_scan_dialog_hook = nullptr;
        MainWindowTest::TearDown();
    }

    // Our own export of the tree.
    std::string export_tree() {
        // The name is the same each time, so a second export replaces the file the window was
        // opened on. The test of Update Dir Info depends on that.
        const std::string file = scans.path("host.json");
        ProgramRun run;
        // The export is made by the separate report program and not by the window under test.
        run.argv = {LARCH_REPORT_BINARY, "--export", file, tree.root()};
        const ProgramResult r = run_program(run);
        EXPECT_EQ(r.status, 0) << r.err;
        return file;
    }
    void open_from_menu(const std::string& file) {
        // Takes the place of the file dialog. The name is captured by value because the hook stays
        // set after this function returns.
        open_scan_dialog_hook = [file] { return file; };
        find_control<QAction>(form.get(), "Open_Scan_Option")->trigger();
    }
    void close_from_menu() { find_control<QAction>(form.get(), "Close_Scan_Option")->trigger(); }

    std::string dir(const std::string& rel = "") const { return platform::without_trailing_slashes(tree.path(rel)); }
    TStringGrid* grid() { return ui().Dir_Name_Size_StringGrid; }
    const ResultGrid& cells() { return form->grid(); }
    void enter(const std::string& name) {
        // Looks for a subdirectory's row. If there is none, the ASSERT leaves only this helper,
        // and the checks after it fail in the test.
        const int row = subdirectory_row(cells(), name);
        ASSERT_GE(row, kFirstDataRow) << name;
        grid()->set_current_cell(0, row);
        QTest::keyClick(grid(), Qt::Key_Return);
    }
    void parent_row() { double_click_parent_row(); }
    // What a count of `rel` writes now, with the window's options and sort choice.
    Rows fresh(const std::string& rel) {
        // Has a host and a grid of its own, so counting here does not disturb what the window
        // shows.
        TestHost host;
        host.root = dir(rel);
        // Read from the window at the time of the call, so a sort chosen earlier in the test holds
        // for both sides.
        host.choice = form->run_host().current_sort_choice();
        ResultGrid g;
        UsageAnalysis side(g, host, form->analysis().options());
        run_usage_report(side);
        return rows_of(g);
    }
    // The texts of the row menu of `row`, read while it is open.
    std::vector<std::string> menu_texts(int row) {
        std::vector<std::string> texts;
        // Queued first, because the request below does not return while the menu is open; closing
        // the menu is what lets it go on.
        QTimer::singleShot(50, [&texts] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            // With no menu open the list stays empty, and the caller's comparison fails.
            if (!menu) return;
            for (QAction* a : menu->actions())
                if (!a->isSeparator()) texts.push_back(a->text().toStdString());
            menu->close();
        });
        form->Dir_Name_Size_StringGridMenuRequested(row, form->mapToGlobal(QPoint(20, 20)));
        return texts;
    }

    TempTree scans;
    int confirmations = 0;
};

TEST_F(ScanView, ShowsTheRowsOfTheLiveCountAndBrowsesWithinItsRoot) {
    const std::string file = export_tree();
    // Chosen before the file is opened: the scan's rows have to follow the window's sort and not
    // the order in the file.
    QTest::mouseClick(ui().Sort_By_Dir_Size_RadioButton, Qt::LeftButton);
    open_from_menu(file);
    ASSERT_TRUE(form->showing_scan()) << (infos.empty() ? "" : infos.front());
    EXPECT_EQ(rows_of(cells()), fresh(""));
    EXPECT_EQ(summary().rfind("Scan host.json, made by larchfield 1.0 on ", 0), 0u) << summary();
    EXPECT_EQ(label_path(), dir());
    // While a scan is shown, the controls that choose a live directory are switched off.
    EXPECT_FALSE(ui().DriveComboBox1->isEnabled());
    EXPECT_FALSE(find_control<QWidget>(form.get(), "DirectoryListBox1")->isEnabled());

    enter("a");
    EXPECT_EQ(rows_of(cells()), fresh("a"));
    enter("b");
    EXPECT_EQ(rows_of(cells()), fresh("a/b"));
    EXPECT_EQ(label_path(), dir("a/b"));
    QTest::keyClick(grid(), Qt::Key_Backspace);
    EXPECT_EQ(rows_of(cells()), fresh("a"));
    EXPECT_EQ(grid()->current_cell().y(), subdirectory_row(cells(), "b")) << "the folder left is current";
    parent_row();
    EXPECT_EQ(rows_of(cells()), fresh(""));
    // Never above the scan's root.
    const Rows at_root = rows_of(cells());
    QTest::keyClick(grid(), Qt::Key_Backspace);
    EXPECT_EQ(rows_of(cells()), at_root);
    EXPECT_EQ(form->grid_root(), dir());

    // Update Dir Info reads the file again, where the grid is.
    enter("a");
    // The new folder is on the disk at once, but the window can learn of it only from the file, so
    // the tree is exported again before the update.
    tree.file("a/new/n", 9000);
    export_tree();
    QTest::mouseClick(ui().Update_Dir_Info_Button, Qt::LeftButton);
    EXPECT_TRUE(form->showing_scan());
    // The file is read anew, but the grid stays in a and does not go back to the root.
    EXPECT_EQ(rows_of(cells()), fresh("a"));
    EXPECT_GE(subdirectory_row(cells(), "new"), kFirstDataRow);
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_TRUE(infos.empty()) << infos.front();
}

TEST_F(ScanView, NeitherTrashNorOpenFolderIsOffered) {
    open_from_menu(export_tree());
    ASSERT_TRUE(form->showing_scan());
    const int row = subdirectory_row(cells(), "wide");
    ASSERT_GE(row, kFirstDataRow);
    // Makes the row current, so that Delete has a folder it could act on.
    grid()->set_current_cell(0, row);
    QTest::keyClick(grid(), Qt::Key_Delete);
    EXPECT_EQ(confirmations, 0);
    EXPECT_TRUE(std::filesystem::exists(tree.path("wide")));
    // Separators are left out of the texts, so this is everything the menu offers.
    EXPECT_EQ(menu_texts(row), std::vector<std::string>{"Copy Path"});
}

// A file as ncdu writes it, by hand: the line names its maker, and what
// the scan left out (another file system) holds nothing to go into.
TEST_F(ScanView, AnNcduFileNamesItsMakerAndWhen) {
    // The stream is a temporary, destroyed at the end of the statement, so the file is complete
    // and closed before it is opened.
    std::ofstream(scans.path("ncdu.json"))
        << "[1,2,{\"progname\":\"ncdu\",\"progver\":\"1.18\",\"timestamp\":1796119200},\n"
           "[{\"name\":\"/srv\",\"asize\":4096,\"dsize\":4096,\"dev\":1,\"ino\":2},\n"
           "{\"name\":\"top\",\"asize\":10000,\"dsize\":12288,\"ino\":3},\n"
           "[{\"name\":\"www\",\"asize\":4096,\"dsize\":4096,\"ino\":4},\n"
           " {\"name\":\"index\",\"asize\":2000,\"dsize\":4096,\"ino\":5}],\n"
           "{\"name\":\"cache\",\"excluded\":\"otherfs\"}]]\n";
    open_from_menu(scans.path("ncdu.json"));
    ASSERT_TRUE(form->showing_scan()) << (infos.empty() ? "" : infos.front());
    // Formatted here in local time, so the expected text fits whatever time zone the test runs in.
    const std::string when =
        QDateTime::fromSecsSinceEpoch(1796119200).toString(QStringLiteral("yyyy-MM-dd HH:mm")).toStdString();
    EXPECT_EQ(summary().rfind("Scan ncdu.json, made by ncdu 1.18 on " + when, 0), 0u) << summary();
    EXPECT_EQ(label_path(), "/srv");
    const int www = subdirectory_row(cells(), "www");
    ASSERT_GE(www, kFirstDataRow);
    EXPECT_EQ(cells().info(www).files, 1);
    // Only the file's apparent size of 2000 counts: neither its 4096 on the disk nor the 4096 of
    // the directory itself is added.
    EXPECT_EQ(cells().info(www).bytes, 2000);
    enter("www");
    EXPECT_EQ(label_path(), "/srv/www");
    QTest::keyClick(grid(), Qt::Key_Backspace);
    // Another file system, left out of the scan.
    enter("cache");
    EXPECT_EQ(label_path(), "/srv") << "nothing kept to show";
    EXPECT_TRUE(errors.empty()) << errors.front();
}

// A scan keeps no file list, and the map follows live counts only.
TEST_F(ScanView, LargestFilesAndTheMapShowNothingOfAScan) {
    form->settings_window().set_directory(dir());
    // A live count comes first, so that both windows have something to lose when the scan opens.
    QTest::mouseClick(ui().Update_Dir_Info_Button, Qt::LeftButton);
    form->Largest_Files_OptionClick();
    form->Map_OptionClick();
    ASSERT_GT(form->largest_files_window()->list()->topLevelItemCount(), 0);
    ASSERT_TRUE(form->map_window()->root());
    open_from_menu(export_tree());
    ASSERT_TRUE(form->showing_scan());
    EXPECT_EQ(form->largest_files_window()->list()->topLevelItemCount(), 0);
    EXPECT_FALSE(form->map_window()->root());
    // The map says something in place of the tree and is not simply left blank.
    EXPECT_FALSE(form->map_window()->message().isEmpty());
    close_from_menu();
    EXPECT_GT(form->largest_files_window()->list()->topLevelItemCount(), 0) << "the live count's again";
}

TEST_F(ScanView, AFileThatIsNoScanIsToldOfAndChangesNothing) {
    form->settings_window().set_directory(dir());
    QTest::mouseClick(ui().Update_Dir_Info_Button, Qt::LeftButton);
    const Rows live = rows_of(cells());
    const std::string before = summary();
    // The beginning is well formed, so the reader fails only after it has taken in the root
    // directory; the bad word is on the second line.
    std::ofstream(scans.path("bad.json")) << "[1,2,{\"progname\":\"x\"},\n[{\"name\":\"/r\"}, oops]]";
    open_from_menu(scans.path("bad.json"));
    EXPECT_FALSE(form->showing_scan());
    // Told in an information box and not in an error box, hence infos and not errors.
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_NE(infos[0].find("line 2, column "), std::string::npos) << infos[0];
    EXPECT_EQ(rows_of(cells()), live);
    EXPECT_EQ(summary(), before);
    EXPECT_TRUE(ui().DriveComboBox1->isEnabled());
}

TEST_F(ScanView, CloseScanGoesBackToCountingLive) {
    // Only set, not counted: this is the directory the window has to come back to after the scan.
    form->settings_window().set_directory(dir("a"));
    form->open_start_scan(export_tree());  // as --scan FILE at start
    // The file is not expected to be open when the call returns, so this keeps the events going
    // until it is.
    QTRY_VERIFY(form->showing_scan());
    EXPECT_EQ(rows_of(cells()), fresh(""));
    close_from_menu();
    EXPECT_FALSE(form->showing_scan());
    EXPECT_TRUE(ui().DriveComboBox1->isEnabled());
    EXPECT_TRUE(find_control<QWidget>(form.get(), "DirectoryListBox1")->isEnabled());
    EXPECT_EQ(label_path(), dir("a")) << "the live directory again";
    // Every row, the totals included, must be back to an untouched RowInfo, so nothing of the scan
    // can pass for a live count.
    for (int row = kTotalsRow; row < cells().RowCount(); ++row)  // no live count yet
        EXPECT_EQ(cells().info(row).kind, RowInfo{}.kind) << row;
    EXPECT_EQ(cells().Cell(0, kTotalsRow), "");
    QTest::mouseClick(ui().Update_Dir_Info_Button, Qt::LeftButton);
    EXPECT_EQ(summary().rfind("Counted at ", 0), 0u) << summary();
    // The scan covered the whole tree and the live directory is a, so rows left over from the scan
    // would not match.
    EXPECT_EQ(rows_of(cells()), fresh("a"));
    EXPECT_FALSE(find_control<QAction>(form.get(), "Close_Scan_Option")->isEnabled());
    EXPECT_TRUE(errors.empty()) << errors.front();
}

}  // namespace
