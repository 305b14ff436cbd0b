/*
 * Drives the main form through its own widgets over a temporary tree and settings folder, then
 * compares the grid, the labels and the stored file with values worked out separately. Moments
 * inside a run or a sort are reached through the run host's pump hook, which is called while the
 * click's handler is still on the stack, so a test can click, close or throw in the middle of the
 * work. What must wait for that handler to return is then awaited in the event loop. Messages are
 * read from lists, and the last test starts the real program as a child process.
 */
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QMenuBar>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "analysis/text_util.h"
#include "app/main_form.h"
#include "app/radio_button.h"
#include "help/about_box.h"
#include "app/info_box.h"
#include "platform/show_state.h"
#include "tests/support/permission_checks.h"
#include "tests/support/temp_tree.h"
#include "tests/app/window_fixture.h"

using namespace analysis;
using namespace settings;
using namespace help;
using namespace app;

namespace {

using Rows = std::vector<std::array<std::string, 3>>;

// Copies the cells, so a set taken inside a pump can be compared with the grid after something was
// clicked. The titles and the totals row lie above kFirstDataRow and are left out.
Rows data_rows(const ResultGrid& g) {
    Rows rows;
    for (int r = kFirstDataRow; r < g.RowCount(); ++r) rows.push_back({g.Cell(0, r), g.Cell(1, r), g.Cell(2, r)});
    return rows;
}

class MainForm : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        fill_sample_tree();
        form = std::make_unique<TMainForm1>();
        about = std::make_unique<TAboutBox>();
        // The form gets a plain pointer to the box, which the fixture owns. That is why TearDown
        // runs the base's part first and destroys the box after it.
        form->set_about_box(about.get());
        form->show();
        QApplication::processEvents();
        form->settings_window().set_directory(tree.root());
        form->run_host().set_pump_interval(std::chrono::nanoseconds(0));
    }
    void TearDown() override {
        MainWindowTest::TearDown();
        about.reset();
    }
    void click(QAbstractButton* b) { QTest::mouseClick(b, Qt::LeftButton); }
    // A settings file that is absent or empty counts as not saved.
    bool saved() const { return !config.read("larchfld.ini").empty(); }
    std::unique_ptr<TAboutBox> about;
};

}  // namespace

TEST_F(MainForm, StartsWithTheProductTitleAndDefaultChoices) {
    EXPECT_EQ(form->windowTitle(), "Larchfield v1.0");
    EXPECT_EQ(application_title(), "Larchfield v1.0");
    EXPECT_EQ(form->windowIconText(), "Larchfield v1.0");
    EXPECT_TRUE(ui().Sort_By_Dir_Name_RadioButton->isChecked());
    EXPECT_TRUE(ui().Sort_Ascending_RadioButton->isChecked());
    EXPECT_FALSE(ui().Stop_Button->isEnabled());
    EXPECT_FALSE(ui().Current_File_Label->isVisible());
    EXPECT_FALSE(ui().Run_Summary_Label->isVisible());
    EXPECT_FALSE(ui().Stop_Everything_CheckBox->isVisible());
    EXPECT_EQ(form->grid().RowCount(), 5);
    EXPECT_TRUE(errors.empty());
}

TEST_F(MainForm, UpdateDirInfoFillsTheGridSorted) {
    click(ui().Update_Dir_Info_Button);
    // The parent row holds the files directly in the directory and is sorted like the others; its
    // leading space puts it first by name. The totals are the sum of the rows: 2 + 40 + 8 + 1 = 51
    // KB.
    EXPECT_EQ(
        data_rows(form->grid()),
        (Rows{{" <..Parent..>", "2 KB", "1"}, {"big", "40 KB", "2"}, {"mid", "8 KB", "1"}, {"small", "1 KB", "1"}}));
    EXPECT_EQ(form->grid().Cell(1, kTotalsRow), "51 KB");
    EXPECT_EQ(form->grid().Cell(0, 0), "Sub-Dir");
}

TEST_F(MainForm, BusyStateBeforeDuringAndAfterARun) {
    auto idle = [&] {
        EXPECT_TRUE(ui().Update_Dir_Info_Button->isEnabled());
        EXPECT_FALSE(ui().Stop_Button->isEnabled());
        EXPECT_FALSE(ui().Current_File_Label->isVisible());
        EXPECT_NE(form->cursor().shape(), Qt::WaitCursor);
    };
    idle();
    bool checked = false;
    // The checks sit in a hook that might never be called, so the flag proves that they ran. At
    // the second pump the run is under way and the totals cell still shows its placeholder.
    form->run_host().set_pump_hook([&](int n) {
        if (n != 2) return;
        checked = true;
        EXPECT_FALSE(ui().Update_Dir_Info_Button->isEnabled());
        EXPECT_TRUE(ui().Stop_Button->isEnabled());
        EXPECT_TRUE(ui().Current_File_Label->isVisible());
        EXPECT_EQ(form->cursor().shape(), Qt::WaitCursor);
        EXPECT_EQ(form->grid().Cell(1, kTotalsRow), "??");
    });
    click(ui().Update_Dir_Info_Button);
    EXPECT_TRUE(checked);
    idle();
    EXPECT_FALSE(ui().Current_File_Label->text().isEmpty()) << "names the last file counted";
}

// The run's end tells when it counted and the places it could not read, on a
// line of its own in the progress label's place; the progress label is
// hidden outside runs, and the summary during them.
TEST_F(MainForm, ARunWithReadProblemsSaysSoOnceItEnds) {
    for (int i = 0; i < 400; ++i) tree.dir("d" + std::to_string(i));  // enough rows for the sort to pump
    click(ui().Update_Dir_Info_Button);
    EXPECT_TRUE(ui().Run_Summary_Label->text().contains(
        QRegularExpression("^Counted at \\d\\d:\\d\\d:\\d\\d in \\d+\\.\\d\\d? s \u00b7 Apparent Size$")))
        << "no problem to tell: " << ui().Run_Summary_Label->text().toStdString();
    // The problems are put into the row by hand, since the folders of this tree can all be read.
    // Row 3 is big: the parent row comes first by name, and the added folders begin with a d.
    // Calling leave_busy then writes the summary again from the rows.
    RowInfo big{.bytes = 40960, .kind = RowKind::Subdirectory};
    big.set_problems({3, "/v/big/secret", EACCES});
    form->grid().set_row_info(3, big);
    form->run_host().leave_busy();  // as the run leaves it, with the rows' problems known
    QLabel* summary = ui().Run_Summary_Label;
    EXPECT_TRUE(summary->isVisible());
    EXPECT_FALSE(ui().Current_File_Label->isVisible());
    EXPECT_EQ(summary->geometry(), ui().Current_File_Label->geometry()) << "in the same place";
    const QString with_problems = QStringLiteral(" \u00b7 Apparent Size \u00b7 3 places could not be read");
    EXPECT_TRUE(summary->text().startsWith("Counted at ")) << summary->text().toStdString();
    EXPECT_TRUE(summary->text().endsWith(with_problems)) << summary->text().toStdString();
    EXPECT_TRUE(summary->toolTip().contains("/v/big/secret (Permission denied)"));
    EXPECT_TRUE(ui().Update_Dir_Info_Button->isEnabled());
    EXPECT_FALSE(ui().Stop_Button->isEnabled());
    // A sort that never pumped could not disturb the labels, so the count of pumps shows that the
    // checks after it mean something.
    int pumps = 0;
    form->run_host().set_pump_hook([&](int) { ++pumps; });
    click(ui().Sort_By_Dir_Size_RadioButton);
    ASSERT_GT(pumps, 0);
    EXPECT_TRUE(summary->text().endsWith(with_problems)) << "a sort names no file";
    EXPECT_FALSE(ui().Current_File_Label->isVisible());

    bool checked = false;
    form->run_host().set_pump_hook([&](int) {
        // The hook is called by sorts too, and only a pump inside a run can show the summary
        // hidden, so others are passed over.
        if (checked || !form->analysis().run_in_progress()) return;
        checked = true;
        EXPECT_FALSE(summary->isVisible()) << "during a run";
        EXPECT_TRUE(ui().Current_File_Label->isVisible());
    });
    click(ui().Update_Dir_Info_Button);  // every place readable this time
    form->run_host().set_pump_hook(nullptr);
    EXPECT_TRUE(checked);
    EXPECT_TRUE(summary->text().endsWith(" \u00b7 Apparent Size")) << summary->text().toStdString();
    EXPECT_FALSE(ui().Current_File_Label->isVisible());
}

TEST_F(MainForm, AnUnreadableFolderMarksItsRowAndTheTotals) {
    tree.file("big/secret/x", 4096);
    ::chmod(tree.path("big/secret").c_str(), 0);
    {
        // The object lives just as long as the click, because root may otherwise read a folder of
        // mode 0. The mode is set back right after, before any check can end the test early.
        PermissionChecksOn checks;
        click(ui().Update_Dir_Info_Button);
    }
    ::chmod(tree.path("big/secret").c_str(), 0755);
    const ResultGrid& g = form->grid();
    ASSERT_EQ(g.Cell(0, 3), "big");
    TStringGrid* grid = ui().Dir_Name_Size_StringGrid;
    EXPECT_TRUE(grid->row_marked(3));
    EXPECT_TRUE(grid->row_marked(kTotalsRow)) << "the totals";
    EXPECT_FALSE(grid->row_marked(4)) << g.Cell(0, 4);
    const std::string tip = grid->row_tool_tip(3).toStdString();
    // The newline shows that the problem has a line of its own in the tip. Since the tip also has
    // to end with the reason, no second place can follow the one named.
    EXPECT_NE(tip.find("\n1 place could not be read: " + tree.path("big/secret")), std::string::npos) << tip;
    EXPECT_TRUE(tip.ends_with(" (Permission denied)")) << tip;
    EXPECT_TRUE(ui().Run_Summary_Label->text().endsWith(" 1 place could not be read"))
        << ui().Run_Summary_Label->text().toStdString();
    EXPECT_TRUE(ui().Run_Summary_Label->isVisible());
    EXPECT_FALSE(ui().Current_File_Label->isVisible());
}

TEST_F(MainForm, StopAtAChosenPumpEndsTheRunWithTheAbortedRows) {
    form->run_host().set_pump_hook([&](int n) {
        if (n == 2) click(ui().Stop_Button);
    });
    click(ui().Update_Dir_Info_Button);
    const Rows rows = data_rows(form->grid());
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows.front()[0], " <..Parent..>");
    // A stopped run leaves the marker in two places: in the files column of the last row that was
    // being counted, and as the name of a closing row after it.
    EXPECT_EQ(rows[rows.size() - 1][0], "*** Aborted !!");
    EXPECT_EQ(rows[rows.size() - 2][2], "*** Aborted !!");
    EXPECT_TRUE(ui().Stop_Everything_CheckBox->isChecked());
    EXPECT_TRUE(ui().Update_Dir_Info_Button->isEnabled());
}

TEST_F(MainForm, ASortClickedDuringARunChangesNoRowUntilItsEnd) {
    Rows seen_after_click;
    bool clicked = false;
    form->run_host().set_pump_hook([&](int) {
        const ResultGrid& g = form->grid();
        // Until row 3 has a name there is at most one data row, and a sort could not be seen to
        // move anything.
        if (clicked || g.Cell(0, 3).empty()) return;
        const Rows before = data_rows(g);
        click(ui().Sort_By_Dir_Size_RadioButton);
        clicked = true;
        EXPECT_TRUE(ui().Sort_By_Dir_Size_RadioButton->isChecked());
        // The button shows the new choice at once, but the rows stay put, since the run is still
        // adding to them. The sort is made when the run ends, as the final order shows.
        EXPECT_EQ(data_rows(g), before);
    });
    click(ui().Update_Dir_Info_Button);
    ASSERT_TRUE(clicked);
    // The sort is by number and the parent row takes part in it: 1, 2, 8, 40 KB. Compared as text,
    // 40 would come before 8.
    EXPECT_EQ(
        data_rows(form->grid()),
        (Rows{{"small", "1 KB", "1"}, {" <..Parent..>", "2 KB", "1"}, {"mid", "8 KB", "1"}, {"big", "40 KB", "2"}}));
}

TEST_F(MainForm, ARunAskedForInsideASortsPumpWaitsAndRunsOnce) {
    ResultGrid& g = form->grid();
    for (int i = 0; i < 1000; ++i) {  // enough for the sort to pump
        g.SetCell(0, 2 + i, "r" + std::to_string(i));
        g.SetCell(1, 2 + i, std::to_string(1000 - i) + " KB");
    }
    g.SetRowCount(1002);
    // This counts the pumps at which a run was asked for, not runs: each asks twice, and the check
    // between shows that none has started.
    int runs_started = 0;
    form->run_host().set_pump_hook([&](int) {
        if (!form->analysis().sort_in_progress() || form->analysis().run_in_progress()) return;
        click(ui().Update_Dir_Info_Button);
        click(ui().Update_Dir_Info_Button);
        EXPECT_FALSE(form->analysis().run_in_progress());
        ++runs_started;
    });
    click(ui().Sort_By_Dir_Size_RadioButton);
    EXPECT_GT(runs_started, 0) << "the sort pumped";
    // The 1000 rows written by hand and the two above them are all still there, so the sort
    // finished on the data it began with.
    EXPECT_EQ(g.RowCount(), 1002) << "nothing ran inside the sort";
    form->run_host().set_pump_hook(nullptr);
    // The waiting run starts from the event loop, which qWaitFor keeps turning. Six rows are the
    // two at the top and the four of the sample tree; small comes first because the size order was
    // chosen by the click that sorted.
    EXPECT_TRUE(QTest::qWaitFor([&] { return g.RowCount() == 6; })) << "the run came after the sort";
    EXPECT_EQ(g.Cell(0, 2), "small");
}

TEST_F(MainForm, ACloseDuringARunSavesAtOnceAndEndsAfterTheRun) {
    bool saved_during_run = false, visible_during_run = false;
    form->run_host().set_pump_hook([&](int n) {
        if (n == 2) {
            click(ui().Exit_Button);
            // Read inside the hook, right after the click, this shows that the save is part of the
            // close and does not wait for the run.
            saved_during_run = saved();
        }
        if (n > 2) visible_during_run = form->isVisible();
    });
    click(ui().Update_Dir_Info_Button);
    EXPECT_TRUE(saved_during_run);
    EXPECT_TRUE(visible_during_run);
    EXPECT_EQ(form->grid().Cell(0, 2), " <..Parent..>");
    EXPECT_NE(form->grid().Cell(0, form->grid().RowCount() - 1), "*** Aborted !!") << "the run went on to its end";
    // The click has returned but no event has been handled since, so the window is still up. The
    // close itself needs the event loop, which the next line turns.
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form->isVisible(); })) << "closed once the run's handler returned";
}

TEST_F(MainForm, BothSavesOfACloseDuringARunAreMadeAtTheCloseAndALaterClickIsNotKept) {
    std::string at_close;
    form->run_host().set_pump_hook([&](int n) {
        if (n == 2) {
            click(ui().Exit_Button);
            at_close = config.read("larchfld.ini");
        }
        if (n == 99) click(ui().Sort_By_Dir_Size_RadioButton);
    });
    click(ui().Update_Dir_Info_Button);
    form->run_host().set_pump_hook(nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->isVisible(); }));
    // The name order was checked at the moment of the close, so that is what the file must hold,
    // whatever is clicked while the run goes on.
    EXPECT_NE(at_close.find("Sort_By_Dir_Name_RadioButton=1\nSort_By_Dir_Size_RadioButton=0\n"), std::string::npos)
        << at_close;
    EXPECT_EQ(config.read("larchfld.ini"), at_close) << "the click after the close was saved";
}

TEST_F(MainForm, TheSessionsEndAfterACloseDuringARunKeepsWhatTheCloseSaved) {
    std::string at_close;
    bool told = false;
    // All at one pump: a run on many threads may pump only once a row.
    form->run_host().set_pump_hook([&](int n) {
        if (n != 2) return;
        click(ui().Exit_Button);
        at_close = config.read("larchfld.ini");
        click(ui().Sort_By_Dir_Size_RadioButton);
        // The session ends with the size order checked, but the close has already saved. The call
        // still reports success, and the file stays as the close wrote it, with the name order.
        told = form->end_session(TMainForm1::SessionEnd::told);
    });
    // The click is put off until exec runs, because ending the session means ending that event
    // loop. Made before it, the run would be over with no loop yet to end.
    QTimer::singleShot(0, form.get(), [&] { click(ui().Update_Dir_Info_Button); });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(told);
    EXPECT_FALSE(at_close.empty());
    EXPECT_EQ(config.read("larchfld.ini"), at_close);
}

// The desktop session ends (commitDataRequest) or SIGTERM comes: saved once,
// through FormCloseQuery; the window is not closed and the program ends.
TEST_F(MainForm, TheSessionsEndSavesAndEndsTheProgramWithoutClosingTheWindow) {
    for (const auto how : {TMainForm1::SessionEnd::asked, TMainForm1::SessionEnd::told}) {
        // The file is removed in each pass, so finding it afterwards proves a save by this way of
        // ending and not by the one before. The last click of the pass puts the name order back,
        // so that the next one has a change to store.
        std::filesystem::remove(config.path("larchfld.ini"));
        click(ui().Sort_By_Dir_Size_RadioButton);
        QTimer::singleShot(0, form.get(), [&] { EXPECT_TRUE(form->end_session(how)); });
        EXPECT_EQ(QApplication::exec(), 0);
        EXPECT_NE(config.read("larchfld.ini").find("Sort_By_Dir_Size_RadioButton=1\n"), std::string::npos);
        EXPECT_TRUE(form->isVisible()) << "FormClose ran";
        click(ui().Sort_By_Dir_Name_RadioButton);
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(MainForm, TheSessionsEndDuringARunStopsItAndEndsTheProgramWhenItsHandlerReturns) {
    form->run_host().set_pump_hook([&](int n) {
        // The handler is still on the stack here, so the program cannot end at once. The run is
        // stopped, its rows get the aborted marker, and exec returns only when the click's handler
        // is done.
        if (n == 2) form->end_session(TMainForm1::SessionEnd::told);
    });
    QTimer::singleShot(0, form.get(), [&] { click(ui().Update_Dir_Info_Button); });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(saved());
    EXPECT_FALSE(form->analysis().run_in_progress()) << "the program ended inside the run";
    EXPECT_EQ(form->grid().Cell(0, form->grid().RowCount() - 1), "*** Aborted !!");
}

TEST_F(MainForm, ASessionEndWhoseSaveFailsIsRefusedWhenAskedAndEndsWithAFailureWhenTold) {
    // A folder that may be read but not written keeps the settings file from being created. The
    // object below makes the mode count for root as well.
    chmod(config.root().c_str(), 0555);
    {
        PermissionChecksOn checks;
        EXPECT_FALSE(form->end_session(TMainForm1::SessionEnd::asked));
        EXPECT_EQ(errors, std::vector<std::string>{"Unable to write to larchfld.ini"});
        // An asked session end can still be refused, so it shows the message and returns false. A
        // told one goes ahead: no second message, and the failure is passed on as exit code 1.
        QTimer::singleShot(0, form.get(), [&] { EXPECT_FALSE(form->end_session(TMainForm1::SessionEnd::told)); });
        EXPECT_EQ(QApplication::exec(), 1);
        EXPECT_EQ(errors.size(), 1u) << "a box was shown with no one to answer it";
    }
    chmod(config.root().c_str(), 0755);
    EXPECT_FALSE(saved());
}

TEST_F(MainForm, AFailureInAHandlerIsReportedAndTheProgramGoesOn) {
    form->run_host().set_pump_hook([&](int n) {
        if (n == 1) throw std::runtime_error("Disk went away");
    });
    click(ui().Update_Dir_Info_Button);
    ASSERT_EQ(errors, std::vector<std::string>{"Disk went away"});
    EXPECT_TRUE(ui().Update_Dir_Info_Button->isEnabled());
    EXPECT_FALSE(form->analysis().run_in_progress());
    form->run_host().set_pump_hook(nullptr);
    // A second run that fills its six rows shows that the failure left no busy flag or
    // half-finished state behind to block it.
    click(ui().Update_Dir_Info_Button);
    EXPECT_EQ(form->grid().RowCount(), 6);
}

TEST_F(MainForm, AFailureNeverLeavesTheSlot) {
    // Called as a connection would call it, outside any event: Qt defines
    // nothing for an exception that leaves a slot.
    form->run_host().set_pump_hook([&](int n) {
        if (n == 1) throw std::runtime_error("Disk went away");
    });
    // Called directly, so an exception that got out would reach this line and not Qt's event code.
    // The message must be reported inside the slot.
    EXPECT_NO_THROW(form->Update_Dir_Info_ButtonClick());
    EXPECT_EQ(errors, std::vector<std::string>{"Disk went away"});
    EXPECT_TRUE(ui().Update_Dir_Info_Button->isEnabled());
    // This hook throws at every pump and not just the first, so the sort fails wherever it pumps.
    // The handler takes the new checked state as its argument, as the button's signal would pass
    // it.
    form->run_host().set_pump_hook([&](int) { throw std::runtime_error("Sort went away"); });
    ResultGrid& g = form->grid();
    // Enough rows that the sort pumps: it does so only after 1000 comparisons.
    for (int i = 0; i < 1000; ++i) g.SetCell(1, 2 + i, std::to_string(1000 - i) + " KB");
    g.SetRowCount(1002);
    EXPECT_NO_THROW(form->Sort_By_Dir_Size_RadioButtonClick(true));
    EXPECT_EQ(errors.back(), "Sort went away");
}

TEST_F(MainForm, RadioHandlersRunOnlyWhenAButtonBecomesChecked) {
    // Rows written by hand in reverse name order: a sort by name would move them.
    ResultGrid& g = form->grid();
    // The rows serve as a detector: while b stays above a, no sort by name has run, and the moment
    // one does they change places.
    g.SetCell(0, 2, "b");
    g.SetCell(0, 3, "a");
    g.SetRowCount(4);
    click(ui().Sort_By_Dir_Name_RadioButton);  // already checked: nothing
    EXPECT_EQ(g.Cell(0, 2), "b");
    EXPECT_TRUE(ui().Sort_By_Dir_Name_RadioButton->isChecked());

    form->settings_window().set_radio_checked("Sort_By_Dir_Name_RadioButton", false);  // none checked: nothing runs
    EXPECT_FALSE(form->settings_window().radio_checked("Sort_By_Dir_Name_RadioButton"));
    EXPECT_EQ(g.Cell(0, 2), "b");
    click(ui().Sort_Descending_RadioButton);  // no key checked: the order buttons do nothing
    EXPECT_EQ(g.Cell(0, 2), "b");

    click(ui().Sort_Ascending_RadioButton);
    // No click is involved: the handler follows the change of state. The ascending order checked
    // just before did nothing at the time, for want of a key, but is used now, so a comes first.
    form->settings_window().set_radio_checked("Sort_By_Dir_Name_RadioButton",
                                              true);  // the program checks it: handler runs
    EXPECT_EQ(g.Cell(0, 2), "a");
    EXPECT_FALSE(ui().Sort_Descending_RadioButton->isChecked());
}

TEST_F(MainForm, ArrowKeysMoveTheCheckWithinAGroup) {
    ui().Sort_By_Dir_Name_RadioButton->setFocus();
    QTest::keyClick(ui().Sort_By_Dir_Name_RadioButton, Qt::Key_Right);
    EXPECT_TRUE(ui().Sort_By_Dir_Size_RadioButton->isChecked());
    EXPECT_FALSE(ui().Sort_By_Dir_Name_RadioButton->isChecked());
    // StrongFocus includes the Tab key and ClickFocus does not. The policy moves along with the
    // check, so Tab stops once in a group, at the checked button.
    EXPECT_EQ(ui().Sort_By_Dir_Size_RadioButton->focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(ui().Sort_By_Dir_Name_RadioButton->focusPolicy(), Qt::ClickFocus);
}

namespace {
// A row's space found without the program: the apparent or the allocated
// bytes of the non-directories below `dir` (only those directly in it for the
// parent row), never through a link, in KB.
std::int64_t independent_kb(const std::string& dir, bool whole_subtree, bool allocated) {
    namespace fs = std::filesystem;
    // The bytes are added up first and cut to whole KB once at the end. Two files of 1000 bytes
    // make 2000 / 1024 = 1 KB, where cutting each file by itself would give 0.
    std::int64_t bytes = 0;
    auto add = [&](const fs::directory_entry& e) {
        struct stat st {};
        // An entry that cannot be examined adds nothing. Directories are left out so that their
        // own size does not count, and a link adds only what it takes itself.
        if (lstat(e.path().c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
            bytes += allocated ? static_cast<std::int64_t>(st.st_blocks) * 512 : st.st_size;
    };
    if (whole_subtree)
        for (const auto& e : fs::recursive_directory_iterator(dir)) add(e);
    else
        for (const auto& e : fs::directory_iterator(dir)) add(e);
    return bytes / 1024;
}
}  // namespace

TEST_F(MainForm, TheViewMenuChoosesTheSizeTheNextRunCountsAndItIsStored) {
    // Sparse files take less than their size, small ones a whole block more.
    tree.write("big/data", std::string(70000, 'd'));
    tree.file("big/hole", 50 << 20);
    tree.write("own_data", std::string(5000, 'o'));
    for (int i = 0; i < 20; ++i) tree.write("small/f" + std::to_string(i), "x");

    QStringList menus;
    for (const QAction* menu : form->menuBar()->actions()) menus << menu->text();
    EXPECT_EQ(menus, (QStringList{"&File", "&View", "&Help"}));
    auto* apparent = find_control<QAction>(form.get(), "Apparent_Size_Option");
    auto* disk_usage = find_control<QAction>(form.get(), "Disk_Usage_Option");
    EXPECT_EQ(apparent->text(), "&Apparent Size");
    EXPECT_EQ(disk_usage->text(), "&Disk Usage");
    EXPECT_TRUE(apparent->isChecked()) << "the default";

    // Disk usage comes first because apparent size is the default, and it comes again at the end,
    // so each change is tried in both directions with a count after it.
    for (const bool allocated : {true, false, true}) {
        (allocated ? disk_usage : apparent)->trigger();
        EXPECT_NE(apparent->isChecked(), disk_usage->isChecked()) << "one choice at a time";
        click(ui().Update_Dir_Info_Button);
        const ResultGrid& g = form->grid();
        EXPECT_EQ(g.Cell(1, 0), "Space Used (KB)");
        std::int64_t total = 0;
        for (int r = kFirstDataRow; r < g.RowCount(); ++r) {
            const bool parent = g.Cell(0, r) == " <..Parent..>";
            // The parent row stands for the files directly in the directory, so its folder is the
            // root and the walk does not go down. The other rows name a folder and take in all
            // that is below it.
            const std::int64_t kb = independent_kb(parent ? tree.root() : tree.path(g.Cell(0, r)), !parent, allocated);
            EXPECT_EQ(g.Cell(1, r), std::to_string(kb) + " KB") << g.Cell(0, r) << (allocated ? " allocated" : "");
            // The totals are the sum of rows already cut to whole KB, so the bytes lost in each
            // row are lost here too. Dividing the sum of all bytes once could give a larger
            // number.
            total += kb;
        }
        EXPECT_EQ(g.Cell(1, kTotalsRow), std::to_string(total) + " KB");
    }
    // The 50 MiB hole makes big far larger by apparent size than on disk. Were the two equal, the
    // loop above would pass with the menu doing nothing.
    ASSERT_LT(independent_kb(tree.path("big"), true, true), independent_kb(tree.path("big"), true, false))
        << "the tree tells the two apart";

    form->close();
    EXPECT_NE(config.read("larchfld.ini").find("\nView_Size=Disk Usage\n"), std::string::npos);
    // A new form reads the file the old one wrote when it closed, so the choice has to survive in
    // the settings and not just in the window.
    form = std::make_unique<TMainForm1>();
    form->show();
    QApplication::processEvents();
    EXPECT_TRUE(find_control<QAction>(form.get(), "Disk_Usage_Option")->isChecked()) << "read back at the start";
    EXPECT_TRUE(errors.empty());
}

// Two rows share a 10,000-byte file: counted once, it goes to the first row
// that meets it in search order, and the totals lose one file and its KB.
TEST_F(MainForm, CountHardLinksOnceCountsAFileWithSeveralLinksOnceAndIsStored) {
    tree.write("a/shared", std::string(10000, 's'));
    tree.dir("b");
    ASSERT_EQ(link(tree.path("a/shared").c_str(), tree.path("b/shared").c_str()), 0) << std::strerror(errno);
    auto* once = find_control<QAction>(form.get(), "Count_Hard_Links_Once_Option");
    EXPECT_EQ(once->text(), "Count &Hard Links Once");
    EXPECT_FALSE(once->isChecked()) << "the default counts every link";

    struct Counted {
        std::int64_t a_and_b_files, total_kb, total_files;
    };
    auto count = [&] {
        click(ui().Update_Dir_Info_Button);
        const ResultGrid& g = form->grid();
        // Row 1 holds the totals. The files of a and b are added together because the test does
        // not depend on which of the two rows gets the shared file.
        Counted c{0, g.info(1).kb, g.info(1).files};
        for (int r = 2; r < g.RowCount(); ++r)
            if (g.Cell(0, r) == "a" || g.Cell(0, r) == "b") c.a_and_b_files += g.info(r).files;
        return c;
    };
    const Counted each = count();
    once->trigger();
    const Counted single = count();
    EXPECT_EQ(each.a_and_b_files, 2);
    EXPECT_EQ(single.a_and_b_files, 1);
    EXPECT_EQ(single.total_files, each.total_files - 1);
    // Each of the two rows shows 10000 / 1024 = 9 KB while every link counts. Counted once, one of
    // them falls to 0, so the totals lose 9 and not 10.
    EXPECT_EQ(single.total_kb, each.total_kb - 9);

    form->close();
    EXPECT_NE(config.read("larchfld.ini").find("\nView_Hard_Links_Once=1\n"), std::string::npos);
    form = std::make_unique<TMainForm1>();
    form->show();
    QApplication::processEvents();
    EXPECT_TRUE(find_control<QAction>(form.get(), "Count_Hard_Links_Once_Option")->isChecked());
    EXPECT_TRUE(errors.empty());
}

// The column titles stay; the line under the grid and the totals row's tool
// tip name the size the rows shown were counted with, which a change of the
// menu without a recount leaves as it was.
TEST_F(MainForm, TheSizeTheRowsWereCountedWithIsShownUntilTheNextRun) {
    auto* apparent = find_control<QAction>(form.get(), "Apparent_Size_Option");
    auto* disk_usage = find_control<QAction>(form.get(), "Disk_Usage_Option");
    auto* once = find_control<QAction>(form.get(), "Count_Hard_Links_Once_Option");
    QLabel* summary = ui().Run_Summary_Label;
    TStringGrid* grid = ui().Dir_Name_Size_StringGrid;
    auto totals_tip = [&] { return grid->row_tool_tip(kTotalsRow).toStdString(); };
    // What follows the count's time.
    auto size_told = [&] { return summary->text().section(QStringLiteral(" \u00b7 "), 1).toStdString(); };

    click(ui().Update_Dir_Info_Button);
    EXPECT_TRUE(summary->isVisible());
    EXPECT_EQ(size_told(), "Apparent Size");
    // The five files are two in big and one each in the parent row, mid and small. The tip is
    // compared whole, so nothing may stand between the figures and the line that names the size.
    EXPECT_EQ(totals_tip(), "51 KiB, 5 files\nCounted as Apparent Size");
    EXPECT_EQ(form->grid().Cell(1, kTitleRow), "Space Used (KB)");

    // Both choices are changed with no new count, so the menu and the rows now disagree. The label
    // and the tip have to go with the rows.
    disk_usage->trigger();
    once->trigger();
    EXPECT_EQ(size_told(), "Apparent Size") << "the rows shown are not counted again";
    EXPECT_TRUE(totals_tip().ends_with("\nCounted as Apparent Size")) << totals_tip();

    click(ui().Update_Dir_Info_Button);
    EXPECT_EQ(size_told(), "Disk Usage, hard links once");
    EXPECT_TRUE(totals_tip().ends_with("\nCounted as Disk Usage, hard links once")) << totals_tip();
    EXPECT_EQ(form->grid().Cell(1, kTitleRow), "Space Used (KB)");
    EXPECT_FALSE(grid->row_tool_tip(3).contains("Counted as")) << "the totals row's alone";

    apparent->trigger();
    EXPECT_EQ(size_told(), "Disk Usage, hard links once");
    EXPECT_TRUE(errors.empty());
}

struct TabOrderCase {
    const char* name;
    const char* settings;  // nullptr: no settings file yet
    std::vector<std::string> stops;
};

class TabOrder : public MainWindowTest, public testing::WithParamInterface<TabOrderCase> {};

// From a fresh window, Tab visits one radio button per group: the checked one.
TEST_P(TabOrder, VisitsOnlyTheCheckedRadioButtonOfEachGroup) {
    // The file has to be there before the form is built, because it is read at the start. With
    // nullptr none is written, and the form comes up with its defaults.
    if (GetParam().settings) config.write("larchfld.ini", GetParam().settings);
    form = std::make_unique<TMainForm1>();
    form->show();
    QApplication::processEvents();
    QWidget* first = find_control<QWidget>(form.get(), "DirectoryListBox1");
    first->setFocus(Qt::TabFocusReason);
    std::vector<std::string> stops;
    // Each stop is noted before Tab is pressed, and the walk ends on coming back to the first one.
    // The limit of 12, twice the six stops expected, ends it if focus gets caught somewhere else,
    // and a null focus widget ends it too.
    for (QWidget* at = form->focusWidget(); at && stops.size() < 12; at = form->focusWidget()) {
        stops.push_back(at->objectName().toStdString());
        QTest::keyClick(at, Qt::Key_Tab);
        if (form->focusWidget() == first) break;
    }
    EXPECT_EQ(stops, GetParam().stops);
    EXPECT_TRUE(errors.empty());
}

// The last case names only the checked buttons in its file and has no lines for the others. The
// stops must follow it all the same, with one sort key and one order.
INSTANTIATE_TEST_SUITE_P(
    Settings, TabOrder,
    testing::Values(
        TabOrderCase{"FirstStart",
                     nullptr,
                     {"DirectoryListBox1", "DriveComboBox1", "Update_Dir_Info_Button", "Sort_By_Dir_Name_RadioButton",
                      "Sort_Ascending_RadioButton", "Exit_Button"}},
        TabOrderCase{"TheDesignsChoices",
                     "[]\nSort_By_Dir_Name_RadioButton=1\nSort_By_Dir_Size_RadioButton=0\n"
                     "Sort_By_Num_Files_RadioButton=0\nSort_Ascending_RadioButton=1\nSort_Descending_RadioButton=0\n",
                     {"DirectoryListBox1", "DriveComboBox1", "Update_Dir_Info_Button", "Sort_By_Dir_Name_RadioButton",
                      "Sort_Ascending_RadioButton", "Exit_Button"}},
        TabOrderCase{"OtherChoices",
                     "[]\nSort_By_Num_Files_RadioButton=1\nSort_Descending_RadioButton=1\n",
                     {"DirectoryListBox1", "DriveComboBox1", "Update_Dir_Info_Button", "Sort_By_Num_Files_RadioButton",
                      "Sort_Descending_RadioButton", "Exit_Button"}}),
    [](const testing::TestParamInfo<TabOrderCase>& info) { return std::string(info.param.name); });

// The mask looks at the Tab bit alone, so the grid may still take the focus by a click.
TEST_F(MainForm, TheGridTakesNoTabStop) { EXPECT_FALSE(ui().Dir_Name_Size_StringGrid->focusPolicy() & Qt::TabFocus); }

TEST(MainFormStart, AStoredVolumeThatIsNotMountedIsReportedAndTheCaptionStays) {
    test_application();
    TempTree config;
    // Set before the form is made, because the form looks for its settings while starting. The
    // fixture is not used here, since it would have built a form before the file could be written.
    setenv("XDG_CONFIG_HOME", config.root().c_str(), 1);
    config.write("larchfld.ini", "[]\nwindow_top_posn=64\nMainForm1.DriveComboBox1.Drive=/no/such/volume\n");
    std::vector<std::string> errors;
    error_report_hook = [&](const QString& m) { errors.push_back(m.toStdString()); };
    TMainForm1 form;
    form.show();
    QTest::qWait(20);
    // The hook is a global that refers to the local list, so it is emptied before anything can
    // report into a list that is gone.
    error_report_hook = nullptr;
    EXPECT_EQ(errors, std::vector<std::string>{"Invalid drive"});
    EXPECT_EQ(form.windowTitle(), "??");
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(form.isMinimized());
}

TEST_F(MainForm, ASaveThatFailsKeepsTheWindowOpenWithTheMessage) {
    // A folder where the settings file should be: no write can replace it.
    config.dir("larchfld.ini");
    click(ui().Exit_Button);
    // A close would happen in the event loop, so the loop gets some time to run before the window
    // is checked. Without it the window would still be visible even if the close had been let
    // through.
    QTest::qWait(20);
    EXPECT_TRUE(form->isVisible());
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.front(), "Unable to write to larchfld.ini");
}

// The size limit is the program's own: a file over it is never rewritten,
// so it must not keep the window from closing. The user is told once why.
TEST_F(MainForm, ASettingsFileOverTheSizeLimitIsToldOfOnceAndTheWindowCloses) {
    const std::string old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", config.root().c_str(), 1);
    // The file has 1048577 semicolons and four more characters, 1048581 bytes in all, just over
    // one MiB. The message must give this number.
    const std::string big = "[]\n" + std::string((1 << 20) + 1, ';') + "\n";
    config.write("larchfld.ini", big);
    click(ui().Sort_By_Dir_Size_RadioButton);
    click(ui().Exit_Button);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form->isVisible(); }, 2000)) << "the close was refused";
    // HOME is put back before the checks, since a failed ASSERT would leave the test and the
    // changed value would reach the tests after it.
    setenv("HOME", old_home.c_str(), 1);
    EXPECT_TRUE(errors.empty()) << errors.front();
    ASSERT_EQ(infos.size(), 1u) << "told once, for the two saves of the close";
    EXPECT_NE(infos[0].find(config.path("larchfld.ini")), std::string::npos) << infos[0];
    EXPECT_NE(infos[0].find(std::to_string(big.size()) + " bytes"), std::string::npos) << infos[0];
    EXPECT_EQ(config.read("larchfld.ini"), big) << "rewritten";
}

TEST_F(MainForm, TheAboutBoxOpenedDuringARunHoldsItUntilClosed) {
    bool shown_during_run = false;
    form->run_host().set_pump_hook([&](int n) {
        if (n != 1) return;
        // The timer is started before the box, because the trigger returns only when the box is
        // closed. It fires in the box's own event loop, notes that box and run are there together,
        // and closes it.
        QTimer::singleShot(30, about.get(), [&] {
            shown_during_run = about->isVisible() && form->analysis().run_in_progress();
            about->accept();
        });
        ui().AboutOption->trigger();
        EXPECT_TRUE(form->analysis().run_in_progress()) << "the run waited for the box";
    });
    click(ui().Update_Dir_Info_Button);
    EXPECT_TRUE(shown_during_run);
    EXPECT_EQ(form->grid().RowCount(), 6) << "and then went on to its end";
}

TEST(MainFormStart, StartedMinimizedItStaysMinimizedAfterItsSettings) {
    test_application();
    TempTree config;
    setenv("XDG_CONFIG_HOME", config.root().c_str(), 1);
    config.write("larchfld.ini", "[]\nwindow_left_posn=40\n");
    // The startup state belongs to the whole process, so it is set back before the checks; forms
    // made by later tests would start minimized otherwise.
    platform::set_startup_show_state(platform::ShowState::Minimized);
    TMainForm1 form;
    form.show();
    QTest::qWait(20);
    platform::set_startup_show_state(platform::ShowState::Normal);
    EXPECT_TRUE(form.isMinimized());
    // The stored position is kept even though the window is minimized, so the settings were read
    // and have not brought the window up.
    EXPECT_EQ(form.settings_window().window_left(), 40);
    EXPECT_EQ(form.windowTitle(), "Larchfield v1.0");
}

struct ToolTipCase {
    const char* button;
    const char* tip;
};

// Taking MainForm as the base gives each case a fresh, shown form; the interface adds only the
// parameter, since the fixture is a GoogleTest class already.
class ButtonToolTips : public MainForm, public testing::WithParamInterface<ToolTipCase> {};

// The tips are the buttons' own texts; the keys are named elsewhere.
TEST_P(ButtonToolTips, AreExactlyTheButtonsOwnTexts) {
    EXPECT_EQ(find_control<QPushButton>(form.get(), GetParam().button)->toolTip().toStdString(), GetParam().tip);
}

INSTANTIATE_TEST_SUITE_P(Buttons, ButtonToolTips,
                         testing::Values(ToolTipCase{"Update_Dir_Info_Button",
                                                     "Update the Directory Information for the current Directory."},
                                         ToolTipCase{"Stop_Button", "Stop all Directory analysing."},
                                         ToolTipCase{"Exit_Button", "Exit this Application."}),
                         [](const testing::TestParamInfo<ToolTipCase>& info) {
                             return std::string(info.param.button);
                         });

namespace {

// Rows in reverse order of size, enough that sorting them by size pumps.
void fill_reversed_sizes(ResultGrid& g) {
    // Row 2 gets 1000 KB and row 1001 gets 1 KB, so an ascending sort has to move nearly all of
    // them. The row count is set last, when the cells are filled.
    for (int i = 0; i < 1000; ++i) {
        g.SetCell(0, 2 + i, "r" + std::to_string(i));
        g.SetCell(1, 2 + i, std::to_string(1000 - i) + " KB");
    }
    g.SetRowCount(1002);
}

bool sorted_by_size(const ResultGrid& g) {
    // The loop begins at row 3 and compares each row with the one above, down from the first data
    // row. Values are compared as numbers, so 9 KB comes before 10 KB, and equal neighbours are in
    // order.
    for (int r = 3; r < g.RowCount(); ++r)
        if (Digits_Only_Value(g.Cell(1, r - 1)) > Digits_Only_Value(g.Cell(1, r))) return false;
    return true;
}

}  // namespace

TEST_F(MainForm, ActivatingTheWindowDuringASortNeitherChangesTheGridNorRestartsTheSort) {
    ResultGrid& g = form->grid();
    fill_reversed_sizes(g);
    // Each activation writes the titles again; were that a change, the sort
    // would start over at every pump and end only once they stopped.
    constexpr int kActivations = 100;
    int activations = 0;
    form->run_host().set_pump_hook([&](int) {
        if (!form->analysis().sort_in_progress() || activations == kActivations) return;
        ++activations;
        // The sort notices changes of the grid by this number. Writing a title that is already
        // there must leave it as it was.
        const std::uint64_t before = g.revision();
        form->FormActivate();
        EXPECT_EQ(g.revision(), before) << "the same titles count as a change";
    });
    click(ui().Sort_By_Dir_Size_RadioButton);
    EXPECT_GT(activations, 0) << "the sort pumped";
    // A sort that ends before the limit has pumped fewer than 100 times. Reaching the limit would
    // mean that it kept starting over until the activations ran out.
    EXPECT_LT(activations, kActivations) << "the sort restarted at each activation";
    EXPECT_TRUE(sorted_by_size(g));
    EXPECT_EQ(g.Cell(0, 0), "Sub-Dir");
}

enum class HelpItem { About, Readme, Catalog };

class AHelpItemChosenDuringASort : public MainForm, public testing::WithParamInterface<HelpItem> {};

// The sort pumps, so a Help item opens at once, as it does during a count.
TEST_P(AHelpItemChosenDuringASort, OpensAtOnce) {
    fill_reversed_sizes(form->grid());
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", "/nonexistent", 1);  // no viewer: the text items answer with a message
    bool chosen = false, opened_during_sort = false;
    // Closes the box whenever it is up, so that one held back cannot wait for ever.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, about.get(), [&] {
        if (!about->isVisible()) return;
        // The timer can find the box open more than once, so a true value is kept and not
        // overwritten by a later look after the sort.
        opened_during_sort = opened_during_sort || form->analysis().sort_in_progress();
        about->accept();
    });
    closer.start(5);
    form->run_host().set_pump_hook([&](int) {
        if (chosen || !form->analysis().sort_in_progress()) return;
        chosen = true;
        // The About box holds its trigger until the timer closes it, so the timer records the
        // opening. The two text items come back at once with a message, so for them the list is
        // looked at right after the trigger.
        switch (GetParam()) {
        case HelpItem::About: ui().AboutOption->trigger(); break;
        case HelpItem::Readme:
            find_control<QAction>(form.get(), "View_Readme_file_Option")->trigger();
            opened_during_sort = !infos.empty();
            break;
        case HelpItem::Catalog:
            find_control<QAction>(form.get(), "View_Shareware_Catalog_Option")->trigger();
            opened_during_sort = !infos.empty();
            break;
        }
        EXPECT_TRUE(form->analysis().sort_in_progress());
    });
    click(ui().Sort_By_Dir_Size_RadioButton);
    setenv("PATH", old_path.c_str(), 1);
    ASSERT_TRUE(chosen) << "the sort pumped";
    EXPECT_TRUE(opened_during_sort);
    EXPECT_TRUE(sorted_by_size(form->grid())) << "and the sort went on to its end";
    form->run_host().set_pump_hook(nullptr);
    QTest::qWait(20);
    // The loop gets time to deliver anything still queued. The text items leave their single
    // message and the About box leaves none, so two would mean the item was answered again.
    EXPECT_LE(infos.size(), 1u) << "nothing held back came again after the sort";
}

INSTANTIATE_TEST_SUITE_P(Items, AHelpItemChosenDuringASort,
                         testing::Values(HelpItem::About, HelpItem::Readme, HelpItem::Catalog),
                         [](const testing::TestParamInfo<HelpItem>& info) {
                             return std::string(info.param == HelpItem::About    ? "About"
                                                : info.param == HelpItem::Readme ? "Readme"
                                                                                 : "Catalog");
                         });

namespace {

// Whether `pid` catches SIGTERM yet (its handler is set).
bool catches_sigterm(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    // The value after the seven characters of the label is a hexadecimal mask in which signal n
    // has bit n - 1. SIGTERM is 15, so bit 14 is tested: a mask of 4000 gives 1.
    for (std::string line; std::getline(status, line);)
        if (line.rfind("SigCgt:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1;
    // A process that is gone, or a file without that line, counts as not catching the signal, so
    // the caller goes on waiting up to its own limit.
    return false;
}

// The child's exit status, or -1 when it has not ended within `limit`.
int wait_for(pid_t pid, std::chrono::seconds limit) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        // WNOHANG returns at once while the child still runs, which leaves room for the time
        // limit. A child ended by a signal gives 128 plus its number, as in a shell: 143 for
        // SIGTERM, so it cannot pass for success.
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        // On this return the child is still running and has not been collected, so the caller has
        // to end it and wait for it.
        if (std::chrono::steady_clock::now() > give_up) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace

// The program itself, told to end as a system shutting down tells it.
TEST(LarchfieldProgram, SigtermSavesTheSettingsAndEndsWithSuccess) {
    TempTree config;
    const std::string program = LARCHFIELD_PROGRAM;
    std::vector<std::string> env = {"XDG_CONFIG_HOME=" + config.root(), "QT_QPA_PLATFORM=offscreen",
                                    "HOME=" + config.root(), "PATH=/usr/bin:/bin"};
    std::vector<char*> envp;
    // The pointers lead into the strings of env, so env must stay unchanged until execve. It is
    // all built before the fork, which leaves the child little to do, and the list has to end with
    // a null pointer.
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        execve(argv[0], argv, envp.data());
        // Reached only when execve fails. _exit skips the cleanup that the copied test process
        // would run in the child, and 127 is the shell's code for a command that could not be
        // started.
        _exit(127);
    }
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // A signal sent before the handler is set would end the program by default, with nothing
    // saved. Waiting for the handler removes that race; after 30 seconds the signal is sent anyway
    // and the checks decide.
    while (!catches_sigterm(pid) && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    kill(pid, SIGTERM);
    const int status = wait_for(pid, std::chrono::seconds(30));
    // A child that did not end in time is killed and collected here, so it does not outlive the
    // test. The status stays -1 and fails the check that follows.
    if (status < 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    EXPECT_EQ(status, 0);
    const std::string saved = config.read("larchfld.ini");
    // Exit code 0 alone does not show a save. A window position and the current directory in the
    // file show that the form's settings were written.
    EXPECT_NE(saved.find("window_top_posn="), std::string::npos) << saved;
    EXPECT_NE(saved.find("MainForm1.DirectoryListBox1.Directory="), std::string::npos) << saved;
}
