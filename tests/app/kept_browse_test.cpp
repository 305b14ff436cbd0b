// Browsing the last count: going down and up from the counted directory
// shows rows from the kept tree, the same a count would write, without
// reading the disk; above it, after a change of the View menu or a stop,
// and with Update Dir Info, the window counts. Move to Trash takes the
// folder out of the kept tree too.
#include <QAction>
#include <QRegularExpression>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <tuple>

#include <gtest/gtest.h>

#include "analysis/grid_texts.h"
#include "analysis/usage_run.h"
#include "app/grid_navigation.h"
#include "app/main_form.h"
#include "app/message_box.h"
#include "app/string_grid.h"
#include "platform/path.h"
#include "tests/analysis/test_host.h"
#include "tests/app/window_fixture.h"
#include "tests/support/hermetic_desktop.h"
#include "tests/support/permission_checks.h"
#include "tests/support/temp_tree.h"

using namespace analysis;
using namespace app;

namespace {

// A row as the grid holds it: its cells and every fact behind them.
using Row = std::tuple<std::string, std::string, std::string, RowKind, std::int64_t, std::int64_t, std::int64_t,
                       std::int64_t, std::string, int, std::uint64_t, std::uint64_t, bool, bool>;
using Rows = std::vector<Row>;

// Starts at the totals row, so the header is left out of comparisons.
Rows rows_of(const ResultGrid& g) {
    Rows rows;
    for (int r = kTotalsRow; r < g.RowCount(); ++r) {
        const RowInfo& i = g.info(r);
        rows.emplace_back(g.Cell(0, r), g.Cell(1, r), g.Cell(2, r), i.kind, i.bytes, i.kb, i.files, i.problem_count(),
                          i.first_problem_path(), i.first_problem_error(), i.dev(), i.ino, i.saturated,
                          i.other_file_system);
    }
    return rows;
}

// For failure messages only. Kind, KB, file count, error number, device and the two flags are
// compared but not printed, so two lists that print alike and still differ do so in one of those.
std::string printed(const Rows& rows) {
    std::string out;
    for (const Row& r : rows)
        out += '"' + std::get<0>(r) + "\" " + std::get<1>(r) + " | " + std::get<2>(r) + " bytes " +
               std::to_string(std::get<4>(r)) + " problems " + std::to_string(std::get<7>(r)) + ' ' + std::get<8>(r) +
               " ino " + std::to_string(std::get<11>(r)) + '\n';
    return out;
}

// The helpers are public, and form and ui are made public too, because the steps of the Fallback
// cases are plain lambdas that work on a KeptBrowse from outside.
class KeptBrowse : public MainWindowTest {
public:
    using MainWindowTest::form;
    using MainWindowTest::ui;

protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        tree.file("own", 2048);
        tree.file("a/f", 3000);
        tree.file("a/b/c/g", 5000);
        tree.file("a/b/c/d/h", 7);
        tree.file("a/b/x", 70 * 1024);
        // One file now has three names: a/f, a/b/hard and hard_too. Rows from the kept tree must
        // treat them as a count of the shown folder would, wherever the browsing has got to.
        link(tree.path("a/f").c_str(), tree.path("a/b/hard").c_str());
        link(tree.path("a/f").c_str(), tree.path("hard_too").c_str());
        tree.symlink("a/to_b", tree.path("a/b"));
        tree.dir("a/empty");
        tree.dir("empty");
        tree.file("locked/open", 10);
        tree.file("locked/inner/f", 10);  // its rights dropped: a place the count cannot read
        chmod(tree.path("locked/inner").c_str(), 0);
        // Thirty folders of 0 to 29000 bytes give the sort by size something to order; d0 holds an
        // empty file.
        for (int i = 0; i < 30; ++i) tree.file("wide/d" + std::to_string(i) + "/f", i * 1000);
        // Answers yes to the question asked before a folder goes to the trash, which would
        // otherwise wait for a user.
        confirmation_box_hook = [](const QString&) { return true; };
    }
    void TearDown() override {
        confirmation_box_hook = nullptr;
        // The rights come back before the base TearDown, because a folder without them could not
        // be read or emptied when the tree is removed.
        chmod(tree.path("locked/inner").c_str(), 0755);
        MainWindowTest::TearDown();
    }
    // Not part of SetUp, so that a test can open the window, set a pump hook or a sort choice and
    // only then make the first count.
    void open_window() {
        form = std::make_unique<TMainForm1>();
        form->show();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        form->run_host().set_pump_interval(std::chrono::nanoseconds(0));
    }
    // The window, counted at `rel`.
    void count(const std::string& rel) {
        if (!form) open_window();
        form->settings_window().set_directory(dir(rel));
        QTest::mouseClick(ui().Update_Dir_Info_Button, Qt::LeftButton);
    }

public:
    std::string dir(const std::string& rel = "") const { return platform::without_trailing_slashes(tree.path(rel)); }
    TStringGrid* grid() { return ui().Dir_Name_Size_StringGrid; }
    const ResultGrid& cells() { return form->grid(); }
    int row_named(const std::string& name) { return subdirectory_row(cells(), name); }
    // A failed ASSERT only leaves this helper, not the test that called it. The caller's own check
    // of the label or the rows then shows that no move was made.
    void enter(const std::string& name) {
        const int row = row_named(name);
        ASSERT_GE(row, kFirstDataRow) << name;
        grid()->set_current_cell(0, row);
        QTest::keyClick(grid(), Qt::Key_Return);
    }
    void backspace() { QTest::keyClick(grid(), Qt::Key_Backspace); }
    void parent_row() { double_click_parent_row(); }
    // The summary names the directory that was counted, not the one shown, and with a trailing
    // slash. This is how the tests tell kept rows from a fresh count.
    bool from_the_count_of(const std::string& rel) {
        return summary().rfind("From the count of " + platform::with_trailing_slash(dir(rel)) + " at ", 0) == 0;
    }
    bool counted_afresh() { return summary().rfind("Counted at ", 0) == 0; }

    // What a count of `rel` writes now, with the window's options and sort choice.
    Rows fresh(const std::string& rel) {
        TestHost host;
        host.root = dir(rel);
        host.choice = form->run_host().current_sort_choice();
        ResultGrid g;
        UsageAnalysis side(g, host, form->analysis().options());
        run_usage_report(side);
        return rows_of(g);
    }
};

struct Moves {
    std::string what;
    bool by_size = false;  // sorted by size, descending, before the count
    // Each step: a subdirectory's name to go into, ".." for Backspace, "^" for the parent row.
    std::vector<std::string> steps;
};

class BrowsingTheKeptTree : public KeptBrowse, public testing::WithParamInterface<Moves> {};

// After each move the rows shown are compared with a separate count of the same folder made at
// that moment. `at` follows the expected place relative to the root.
TEST_P(BrowsingTheKeptTree, ShowsTheRowsOfAFreshCountAtEveryStep) {
    PermissionChecksOn checked;
    open_window();
    if (GetParam().by_size) {
        QTest::mouseClick(ui().Sort_By_Dir_Size_RadioButton, Qt::LeftButton);
        QTest::mouseClick(ui().Sort_Descending_RadioButton, Qt::LeftButton);
    }
    count("");
    ASSERT_TRUE(counted_afresh()) << summary();
    std::string at;
    for (const std::string& step : GetParam().steps) {
        if (step == ".." || step == "^") {
            step == ".." ? backspace() : parent_row();
            // Drops the last part of the path: "a/b/c" becomes "a/b", and "a", which has no slash,
            // becomes the empty name of the root.
            at = at.find('/') == std::string::npos ? "" : at.substr(0, at.rfind('/'));
        } else {
            enter(step);
            at = at.empty() ? step : at + '/' + step;
        }
        SCOPED_TRACE("after " + step + ", at /" + at);
        ASSERT_EQ(label_path(), dir(at));
        EXPECT_EQ(form->grid_root(), dir(at));
        const Rows shown = rows_of(cells());
        const Rows counted = fresh(at);
        EXPECT_EQ(shown, counted) << "shown:\n" << printed(shown) << "counted:\n" << printed(counted);
        // The source stays the count of the top folder however deep the moves go. A summary naming
        // another folder, or saying "Counted at", would mean that a new count was made.
        EXPECT_TRUE(from_the_count_of("")) << summary();
        EXPECT_TRUE(ui().Run_Summary_Label->isVisible());
        EXPECT_FALSE(ui().Current_File_Label->isVisible());
    }
    EXPECT_TRUE(errors.empty()) << errors.front();
}

INSTANTIATE_TEST_SUITE_P(
    Tables, BrowsingTheKeptTree,
    testing::Values(Moves{"down_to_the_deepest_and_back", false, {"a", "b", "c", "d", "..", "..", "..", ".."}},
                    Moves{"by_the_parent_row", false, {"a", "b", "^", "empty", "^", "^"}},
                    Moves{"sorted_by_size_descending", true, {"wide", "d7", "..", "d29", "^", "..", "a", "b"}},
                    Moves{"into_empty_folders", false, {"empty", "..", "a", "empty", "..", "b", "c"}},
                    Moves{"a_folder_with_an_unreadable_child", false, {"locked", "..", "locked"}}),
    [](const auto& info) { return info.param.what; });

// The rows shown are the count's: what changed on the disk since shows
// only once counted again.
TEST_F(KeptBrowse, NoDirectoryOfTheTreeIsReadWhileBrowsing) {
    count("");
    // These counts read the disk, so they have to be made before the changes below; afterwards
    // they would no longer describe what the kept tree holds.
    const Rows in_a = fresh("a"), in_b = fresh("a/b"), in_c = fresh("a/b/c"), at_top = rows_of(cells());
    tree.file("a/new", 9000);
    tree.file("a/b/c/new/deeper", 9000);
    std::filesystem::remove(tree.path("a/b/x"));
    std::filesystem::remove_all(tree.path("a/b/c/d"));
    enter("a");
    EXPECT_EQ(rows_of(cells()), in_a);
    enter("b");
    EXPECT_EQ(rows_of(cells()), in_b);
    enter("c");
    EXPECT_EQ(rows_of(cells()), in_c);
    EXPECT_GE(row_named("d"), kFirstDataRow) << "gone from the disk, kept in the count";
    EXPECT_EQ(row_named("new"), -1);
    backspace();
    backspace();
    backspace();
    EXPECT_EQ(label_path(), dir());
    EXPECT_EQ(rows_of(cells()), at_top);
    EXPECT_TRUE(from_the_count_of(""));

    QTest::mouseClick(ui().Update_Dir_Info_Button, Qt::LeftButton);
    EXPECT_TRUE(counted_afresh()) << summary();
    EXPECT_EQ(rows_of(cells()), fresh(""));
    EXPECT_NE(rows_of(cells()), at_top) << "Update Dir Info counts what is there now";
}

// Each case leads to folder "a" in a situation where the kept tree must not be used. A null
// before_move means that nothing happens between the first count and the move.
struct Fallback {
    std::string what;
    std::string start;                             // where the first count is made
    std::function<void(KeptBrowse&)> before_move;  // after that count
    std::function<void(KeptBrowse&)> move;         // lands in "a"
};

class FallingBackToACount : public KeptBrowse, public testing::WithParamInterface<Fallback> {};

TEST_P(FallingBackToACount, CountsWhatIsThereNow) {
    open_window();
    if (GetParam().what == "after_a_stop") {
        // Set after the window exists, since the hook belongs to its run host, and before the
        // count it is meant to stop. It is cleared right after, so that the count made by the move
        // can finish.
        form->run_host().set_pump_hook([this](int n) {
            if (n == 1) QTest::mouseClick(ui().Stop_Button, Qt::LeftButton);
        });
    }
    count(GetParam().start);
    form->run_host().set_pump_hook(nullptr);
    if (GetParam().before_move) GetParam().before_move(*this);
    // Added after the first count, this file is in no kept tree. Rows without it would give away
    // that the move had not counted.
    tree.file("a/new", 9000);
    GetParam().move(*this);
    ASSERT_EQ(label_path(), dir("a"));
    EXPECT_TRUE(counted_afresh()) << summary();
    const Rows shown = rows_of(cells());
    const Rows counted = fresh("a");
    EXPECT_EQ(shown, counted) << "shown:\n" << printed(shown) << "counted:\n" << printed(counted);
    EXPECT_TRUE(errors.empty()) << errors.front();
}

void choose(KeptBrowse& t, const char* option) { find_control<QAction>(t.form.get(), option)->trigger(); }

INSTANTIATE_TEST_SUITE_P(
    Cases, FallingBackToACount,
    testing::Values(Fallback{"above_the_counted_folder", "a/b", nullptr, [](KeptBrowse& t) { t.backspace(); }},
                    Fallback{"the_size_changed", "", [](KeptBrowse& t) { choose(t, "Disk_Usage_Option"); },
                             [](KeptBrowse& t) { t.enter("a"); }},
                    Fallback{"hard_links_counted_once", "",
                             [](KeptBrowse& t) { choose(t, "Count_Hard_Links_Once_Option"); },
                             [](KeptBrowse& t) { t.enter("a"); }},
                    // Its row may not be there: the way in that needs none.
                    Fallback{"after_a_stop", "", nullptr,
                             [](KeptBrowse& t) {
                                 // The start directory is opened later from the event loop, so the
                                 // wait lets the event loop run before the label is checked.
                                 t.form->open_start_directory(t.dir("a"));
                                 QTest::qWait(50);
                             }},
                    Fallback{"update_dir_info", "",
                             [](KeptBrowse& t) {
                                 t.enter("a");
                                 // Makes sure that the rows of "a" come from the kept tree at this
                                 // point, so the button really has kept rows to replace.
                                 ASSERT_TRUE(t.from_the_count_of(""));
                             },
                             [](KeptBrowse& t) { QTest::mouseClick(t.ui().Update_Dir_Info_Button, Qt::LeftButton); }}),
    [](const auto& info) { return info.param.what; });

TEST_F(KeptBrowse, AStoppedCountSaysSo) {
    open_window();
    form->run_host().set_pump_hook([this](int n) {
        if (n == 1) QTest::mouseClick(ui().Stop_Button, Qt::LeftButton);
    });
    count("");
    form->run_host().set_pump_hook(nullptr);
    // The pattern is anchored at both ends and covers the whole line: the time of day, the seconds
    // taken with one or two decimals, and the kind of size. A stopped run says "after", a finished
    // one "in".
    EXPECT_TRUE(QString::fromStdString(summary()).contains(
        QRegularExpression("^Stopped at \\d\\d:\\d\\d:\\d\\d after \\d+\\.\\d\\d? s \u00b7 Apparent Size$")))
        << summary();
    count("");
    EXPECT_TRUE(QString::fromStdString(summary()).contains(
        QRegularExpression("^Counted at \\d\\d:\\d\\d:\\d\\d in \\d+\\.\\d\\d? s \u00b7 Apparent Size$")))
        << summary();
}

// Move to Trash in a folder shown from the kept tree: the folder is gone
// from the rows of every folder above it, as a count made now gives them.
TEST_F(KeptBrowse, AFolderMovedToTheTrashIsGoneEverywhereAbove) {
    TempTree home;
    // Both variables point at a temporary home, so the folder goes into a trash there and not into
    // the user's own.
    ScopedEnv home_env{"HOME", platform::without_trailing_slashes(home.root())};
    ScopedEnv data_env{"XDG_DATA_HOME", home.path(".local/share")};
    count("");
    enter("a");
    enter("b");
    const int c = row_named("c");
    ASSERT_GE(c, kFirstDataRow);
    grid()->set_current_cell(0, c);
    QTest::keyClick(grid(), Qt::Key_Delete);
    // Stops here if the folder is still on the disk, because the comparisons below are with counts
    // of a disk without it.
    ASSERT_FALSE(std::filesystem::exists(tree.path("a/b/c"))) << (errors.empty() ? "" : errors.front());
    EXPECT_EQ(row_named("c"), -1);
    EXPECT_EQ(rows_of(cells()), fresh("a/b"));
    backspace();
    // The way up still uses the old count, with the folder taken out of it. A recount would give
    // equal rows as well, so only the summary can show the difference.
    EXPECT_TRUE(from_the_count_of(""));
    EXPECT_EQ(rows_of(cells()), fresh("a"));
    parent_row();
    EXPECT_TRUE(from_the_count_of(""));
    EXPECT_EQ(rows_of(cells()), fresh(""));
    enter("a");
    enter("b");
    EXPECT_EQ(row_named("c"), -1) << "nor below, going down again";
    EXPECT_TRUE(errors.empty()) << errors.front();
}

// An empty result means the root itself, and no value means that the path is not below it. The
// match goes by whole names, so /a/bc is not below /a/b although the text begins the same. A
// trailing slash on the root makes no difference, and an empty root has nothing below it.
TEST(PathBelow, NamesTheWayFromTheRootDown) {
    EXPECT_EQ(path_below("/a/b", "/a/b"), "");
    EXPECT_EQ(path_below("/a/b/", "/a/b/c/d"), "c/d");
    EXPECT_EQ(path_below("/", "/usr/share"), "usr/share");
    EXPECT_EQ(path_below("/", "/"), "");
    EXPECT_EQ(path_below("/a/b", "/a/bc"), std::nullopt);
    EXPECT_EQ(path_below("/a/b", "/a"), std::nullopt);
    EXPECT_EQ(path_below("", "/a"), std::nullopt);
}

}  // namespace
