// The Map window beside the main window, on the offscreen platform: it opens
// and closes by keys, says so while there is no count, shows the current
// directory's kept tree with the current row's directory highlighted, and
// follows the grid: a click selects a row, a double-click goes in, a new
// count or directory redraws it, a resize does without a count.
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "app/kept_tree_map.h"
#include "app/main_form.h"
#include "app/message_box.h"
#include "app/map_window.h"
#include "app/string_grid.h"
#include "app/treemap_view.h"
#include "platform/path.h"
#include "tests/support/hermetic_desktop.h"
#include "tests/app/window_fixture.h"
#include "tests/support/temp_tree.h"

using namespace analysis;
using namespace app;

namespace {

// Each test gets a shown, active main window set to the sample tree but not yet counted, because
// whether the map opens before or after the count matters here. The helpers compare three things
// that must agree: the grid's rows, the kept tree behind the map window, and the cells its view
// has laid out. Most of them go through form->map_window(), which stays null until open_map() has
// been called.
class MapWindowTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        fill_sample_tree();
        form = std::make_unique<TMainForm1>();
        form->show();
        form->activateWindow();
        // Keys reach the window only while it is active. A fatal failure in SetUp also keeps the
        // test body from running.
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        // With no wait between pumps, the pump hook gets its call even in a count that takes
        // hardly any time.
        form->run_host().set_pump_interval(std::chrono::nanoseconds(0));
        form->settings_window().set_directory(tree.root());
    }
    void TearDown() override {
        // The hook is a global, so the trash test's automatic yes would otherwise answer for later
        // tests.
        confirmation_box_hook = nullptr;
        MainWindowTest::TearDown();
    }
    // Paths are compared as plain strings with the label and the map, so the trailing slash of the
    // tree's root has to go.
    std::string dir(const std::string& rel = "") const { return platform::without_trailing_slashes(tree.path(rel)); }
    TStringGrid* grid() { return ui().Dir_Name_Size_StringGrid; }
    void run() { QTest::mouseClick(ui().Update_Dir_Info_Button, Qt::LeftButton); }
    std::string label_path() { return ui().Current_Drive_Dir_Label->property("fullPath").toByteArray().toStdString(); }
    // Compares the whole cell text and starts below the totals row. The tests use -1 as the sign
    // that a folder has left the grid.
    int row_named(const std::string& name) {
        for (int row = kFirstDataRow; row < form->grid().RowCount(); ++row)
            if (form->grid().Cell(0, row) == name) return row;
        return -1;
    }
    // Sends the shortcut to the main window, so the menu action is tested on the way. Failures
    // here do not stop the test, and the result can be null.
    MapWindow* open_map() {
        QTest::keyClick(form.get(), Qt::Key_M, Qt::ControlModifier);
        MapWindow* map = form->map_window();
        EXPECT_TRUE(map && map->isVisible());
        if (map) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(map));
        }
        return map;
    }
    TreemapView* view() { return form->map_window()->view(); }
    // `rel` is always taken from the sample tree's root, even when the grid and the map have gone
    // into a subdirectory.
    std::optional<TreemapNode> node(const std::string& rel) {
        const KeptTreeMap* source = form->map_window()->source();
        return source ? source->node_of(dir(rel)) : std::nullopt;
    }
    std::string map_root() {
        const MapWindow* map = form->map_window();
        return map->root() ? map->source()->path(*map->root()) : std::string();
    }
    // A point the map gives to `rel` itself (or to its own files), not to
    // anything drawn inside it.
    QPoint point_of(const std::string& rel, bool own_files = false) {
        const std::optional<TreemapNode> wanted = node(rel);
        // There is no return here: without a wanted node the loop skips every cell, and the second
        // failure below is reported as well.
        if (!wanted) ADD_FAILURE() << rel << " not in the map";
        const TreemapLayout& layout = view()->treemap_layout();
        for (const TreemapCell& cell : layout.cells) {
            // A directory's own files have a cell with the same node as the directory, so the node
            // alone does not pick out the cell.
            if (!wanted || cell.node != *wanted || cell.own_files != own_files) continue;
            // Tries every second pixel, starting one in from the edge: a cell at x 10 with width 6
            // is tried at 11, 13 and 15.
            for (int y = int(cell.rect.y) + 1; y < cell.rect.y + cell.rect.h; y += 2)
                for (int x = int(cell.rect.x) + 1; x < cell.rect.x + cell.rect.w; x += 2) {
                    // Asks for the cell at the pixel's centre. Where a child is drawn over its
                    // parent the answer is the child, so the parent's point must come from an
                    // uncovered part. The addresses are compared because two cells can share a
                    // node.
                    const int at = layout.cell_at(x + 0.5, y + 0.5);
                    if (at >= 0 && &layout.cells[std::size_t(at)] == &cell) return QPoint(x, y);
                }
        }
        // The failure is already recorded when the null point goes back; QTest takes a null point
        // as the middle of the widget.
        ADD_FAILURE() << rel << (own_files ? "'s own files" : "") << " not drawn";
        return {};
    }
    // A set, so the order of drawing does not matter. Own-files cells are left out because they
    // would only repeat their directory's path.
    std::set<std::string> drawn() {
        std::set<std::string> paths;
        for (const TreemapCell& cell : view()->treemap_layout().cells)
            if (!cell.own_files) paths.insert(form->map_window()->source()->path(cell.node));
        return paths;
    }
};

}  // namespace

TEST_F(MapWindowTest, OpensFromTheViewMenuAndByKeysAndEscClosesIt) {
    auto* item = find_control<QAction>(form.get(), "Map_Option");
    EXPECT_EQ(item->text(), "&Map");
    EXPECT_EQ(item->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_M));
    auto* view_menu = find_control<QMenu>(form.get(), "ViewMenu");
    EXPECT_TRUE(view_menu->actions().contains(item));
    EXPECT_EQ(form->map_window(), nullptr) << "made only when asked for";

    MapWindow* map = open_map();
    ASSERT_TRUE(map);
    EXPECT_TRUE(map->isWindow());
    EXPECT_EQ(map->windowTitle(), "Map");
    EXPECT_EQ(map->message(), "Count a directory to see its map");
    QTest::keyClick(map, Qt::Key_Escape);
    EXPECT_FALSE(map->isVisible());
    EXPECT_TRUE(QTest::qWaitForWindowActive(form.get())) << "the keys go back to the main window";

    // This count runs while the map is hidden, so the window has to catch up when it is opened
    // again.
    run();
    // The pointer is compared with the first one: Escape hid the window and did not destroy it.
    EXPECT_EQ(open_map(), map) << "the same window again";
    EXPECT_EQ(map->message(), "");
    // Enter on the map goes into the current row's directory, as on the grid.
    grid()->set_current_cell(0, row_named("mid"));
    view()->setFocus();
    QTest::keyClick(view(), Qt::Key_Return);
    EXPECT_EQ(label_path(), dir("mid"));
    EXPECT_EQ(map_root(), dir("mid"));
    QTest::keyClick(view(), Qt::Key_Escape);
    EXPECT_FALSE(map->isVisible());
    EXPECT_TRUE(errors.empty());
}

TEST_F(MapWindowTest, ShowsTheCurrentDirectorysTreeWithTheCurrentRowHighlighted) {
    run();
    open_map();
    EXPECT_EQ(map_root(), dir());
    // mid/d has no row in the grid, yet it is drawn: the map goes deeper than the rows do.
    EXPECT_EQ(drawn(), (std::set<std::string>{dir(), dir("big"), dir("small"), dir("mid"), dir("mid/d")}));
    EXPECT_EQ(view()->highlighted(), std::nullopt) << "the parent row is current: the whole map";

    grid()->set_current_cell(0, row_named("mid"));
    EXPECT_EQ(view()->highlighted(), node("mid"));
    // Which row comes next depends on the sort, so the expected name is read from the grid and not
    // written here.
    QTest::keyClick(grid(), Qt::Key_Down);
    EXPECT_EQ(view()->highlighted(), node(form->grid().Cell(0, grid()->current_cell().y())));

    const QString tip = view()->tool_tip_at(point_of("big"));
    // The newline makes this a check of the whole path, not just of a beginning that a longer name
    // would share.
    EXPECT_TRUE(tip.startsWith(QString::fromStdString(dir("big")) + "\n")) << tip.toStdString();
    EXPECT_TRUE(tip.contains("40 KiB, 2 files")) << tip.toStdString();

    // A sort moves the rows: the highlight stays with the current row's directory.
    find_control<QAbstractButton>(form.get(), "Sort_Descending_RadioButton")->click();
    EXPECT_EQ(view()->highlighted(), node(form->grid().Cell(0, grid()->current_cell().y())));
    EXPECT_TRUE(errors.empty());
}

TEST_F(MapWindowTest, AClickSelectsTheRowADoubleClickMakesTheDirectoryCurrent) {
    run();
    open_map();
    QTest::mouseClick(view(), Qt::LeftButton, {}, point_of("big"));
    EXPECT_EQ(grid()->current_cell().y(), row_named("big"));
    EXPECT_EQ(view()->highlighted(), node("big"));

    // mid/d is not a row, so the click selects mid, the row that contains it, and the highlight
    // covers mid as a whole.
    QTest::mouseClick(view(), Qt::LeftButton, {}, point_of("mid/d"));
    EXPECT_EQ(grid()->current_cell().y(), row_named("mid")) << "the row it lies in";
    EXPECT_EQ(view()->highlighted(), node("mid"));

    QTest::mouseClick(view(), Qt::LeftButton, {}, point_of("", true));
    EXPECT_EQ(grid()->current_cell().y(), row_named(" <..Parent..>")) << "the directory's own files";
    EXPECT_EQ(view()->highlighted(), std::nullopt);

    // Unlike the single click, this goes to the very directory under the pointer, two levels down
    // in one step, and counts it.
    QTest::mouseDClick(view(), Qt::LeftButton, {}, point_of("mid/d"));
    EXPECT_EQ(label_path(), dir("mid/d"));
    EXPECT_EQ(form->grid().Cell(0, kFirstDataRow), " <..Parent..>");
    EXPECT_EQ(map_root(), dir("mid/d")) << "the map of the new count";
    EXPECT_EQ(form->map_window()->message(), "");
    EXPECT_TRUE(errors.empty());
}

TEST_F(MapWindowTest, FollowsEachCountAndRedrawsOnResizeWithoutOne) {
    open_map();
    run();
    EXPECT_EQ(map_root(), dir()) << "opened before the count, it shows the count";
    // The revision is the witness that nothing wrote to the grid: it has to be the same after the
    // resize.
    const std::uint64_t revision = form->grid().revision();
    form->map_window()->resize(300, 200);
    QApplication::processEvents();
    // The first cell is the root's and must fill the view exactly, so it shows whether the layout
    // followed the new size.
    const TreemapRect bounds = view()->treemap_layout().cells.at(0).rect;
    EXPECT_EQ(bounds.w, view()->width());
    EXPECT_EQ(bounds.h, view()->height());
    EXPECT_LT(view()->width(), 300);
    EXPECT_EQ(form->grid().revision(), revision) << "no count";

    tree.file("new/x", 50 * 1024);
    bool counting_said = false;
    // The hook holds a reference to a local variable, so it is taken off again right after the
    // run.
    form->run_host().set_pump_hook([&](int n) {
        if (n == 1) counting_said = form->map_window()->message() == "Counting\u2026" && !form->map_window()->source();
    });
    run();
    form->run_host().set_pump_hook(nullptr);
    EXPECT_TRUE(counting_said) << "the last count's tree is let go while the next counts";
    EXPECT_TRUE(drawn().count(dir("new")));
    EXPECT_EQ(form->map_window()->message(), "");
    EXPECT_TRUE(errors.empty());
}

// Moved to the Trash from the grid, a folder leaves the map too: the one
// opened after it and the one open at the time.
TEST_F(MapWindowTest, AFolderMovedToTheTrashLeavesTheMap) {
    // Declared before the two environment guards, so it is destroyed after them and the variables
    // never name a directory already removed.
    TempTree home;
    const ScopedEnv home_env("HOME", platform::without_trailing_slashes(home.root()));
    const ScopedEnv data_env("XDG_DATA_HOME", home.path(".local/share"));
    confirmation_box_hook = [](const QString&) { return true; };
    run();
    grid()->set_current_cell(0, row_named("big"));
    QTest::keyClick(grid(), Qt::Key_Delete);
    ASSERT_EQ(row_named("big"), -1) << "moved";
    open_map();
    EXPECT_EQ(drawn(), (std::set<std::string>{dir(), dir("small"), dir("mid"), dir("mid/d")}));
    grid()->set_current_cell(0, row_named("small"));
    QTest::keyClick(grid(), Qt::Key_Delete);
    ASSERT_EQ(row_named("small"), -1);
    // Nothing was counted since the last check: the open map itself had to drop the folder.
    EXPECT_EQ(drawn(), (std::set<std::string>{dir(), dir("mid"), dir("mid/d")}));
    // Node 0 is the whole tree: with big and small gone, 2 KiB and 8 KiB are left, 10240 bytes.
    EXPECT_EQ(form->map_window()->source()->size(0), (2 + 8) * 1024) << "the map's sizes lose them too";
    run();
    EXPECT_EQ(drawn(), (std::set<std::string>{dir(), dir("mid"), dir("mid/d")})) << "a new count";
    EXPECT_TRUE(errors.empty());
}
