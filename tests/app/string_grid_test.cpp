/*
 * Drives a table widget over a ResultGrid model with Qt mouse, key, wheel and help events, and
 * checks what it paints, selects, copies and tells a screen reader. The fixtures own the model and
 * the view on it. A test changes the model, calls sync() so that the view takes the change over,
 * then reads back a grabbed image or asks the view. Row 0 holds the titles, row 1 the totals, and
 * data starts at row 2. A second fixture fills in a finished run, and the parameterized suites
 * repeat its checks for several keys and palettes.
 */
#include "tests/app/window_fixture.h"
#include "app/string_grid.h"

#include "analysis/result_grid.h"
#include "analysis/usage_run.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cerrno>
#include <string>

using namespace analysis;
using namespace app;

namespace {

// Dark pixels inside a cell (its edges left out): the cell shows some text.
bool has_ink(const QImage& image, const QRect& cell) {
    // Three pixels are cut off on each side so that a grid line or a border at the cell's edge is
    // not taken for text.
    const QRect inner = cell.adjusted(3, 3, -3, -3);
    for (int y = inner.top(); y <= inner.bottom(); ++y)
        for (int x = inner.left(); x <= inner.right(); ++x)
            if (qGray(image.pixel(x, y)) < 96) return true;
    return false;
}

// Counts the paint events that reach the object it is installed on, here the viewport, because a
// scroll area paints its content there.
class CountPaints : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        // False lets the event go on to the widget, so counting does not keep it from painting.
        return false;
    }
};

// Comes first among the fixture's bases, so the application exists before any widget.
struct WithApp {
    WithApp() { test_application(); }
};

class StringGridTest : public ::testing::Test, private WithApp {
protected:
    // The view keeps working on this model after set_grid(), so the model must outlive it.
    // Declaring model before view ensures that, since members are destroyed in reverse order.
    StringGridTest() {
        for (int col = 0; col < 3; ++col) model.SetCell(col, 0, titles[col]);
        view.set_grid(&model);
        // The default widths 171, 123 and 91 add up to 385, which leaves 28 of the 413 pixels for
        // everything beside the columns.
        view.resize(413, 177);
    }

    // Shown, so that the viewport has its real size and paints arrive.
    void SetUp() override {
        view.show();
        // A fatal failure in SetUp makes googletest skip the test body, so no test reads pixels
        // from a window that did not appear.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }

    // Grabs the viewport and not the whole view, so that image coordinates are the same as those
    // cell_rect() returns.
    QImage grab_view() { return view.viewport()->grab().toImage(); }

    // In viewport coordinates, which is why the mouse events made from it go to the viewport and
    // not to the view.
    QPoint center(int col, int row) { return view.cell_rect(col, row).center(); }

    const char* titles[3] = {"Sub-Dir", "Space Used (KB)", "Num of Files"};
    ResultGrid model;
    TStringGrid view;
};

TEST_F(StringGridTest, FreshGridShowsTitlesEmptyTotalsAndThreeEmptyDataRows) {
    EXPECT_EQ(view.col_width(0), 171);
    EXPECT_EQ(view.col_width(1), 123);
    EXPECT_EQ(view.col_width(2), 91);
    EXPECT_EQ(view.row_height(), 24);

    const QImage shot = grab_view();
    for (int col = 0; col < 3; ++col) {
        EXPECT_TRUE(has_ink(shot, view.cell_rect(col, 0))) << "title " << col;
        EXPECT_FALSE(has_ink(shot, view.cell_rect(col, 1))) << "totals " << col;
        for (int row = kFirstDataRow; row < 5; ++row) {
            const QRect cell = view.cell_rect(col, row);
            // Needed before the ink check: has_ink() loops over nothing for an empty rectangle and
            // returns false, so a missing cell would pass as an empty one.
            ASSERT_FALSE(cell.isEmpty());
            EXPECT_TRUE(view.viewport()->rect().intersects(cell));
            EXPECT_FALSE(has_ink(shot, cell)) << col << "," << row;
        }
    }
    EXPECT_TRUE(view.cell_rect(0, 5).isEmpty());  // row count 5: rows 0 to 4 only
    // Headings are set apart from the data cells.
    EXPECT_NE(shot.pixel(view.cell_rect(2, kTotalsRow).center()), shot.pixel(view.cell_rect(2, 3).center()));
    // Grid lines between data cells.
    const QRect cell = view.cell_rect(1, 3);
    // QRect::right() is the last column of pixels inside the rectangle, so one more to the right
    // is where the line between the cells is drawn. The same holds for bottom() below.
    EXPECT_NE(shot.pixel(cell.right() + 1, cell.center().y()), shot.pixel(cell.center()));
    EXPECT_NE(shot.pixel(cell.center().x(), cell.bottom() + 1), shot.pixel(cell.center()));
}

TEST_F(StringGridTest, SyncRedrawsOnlyWhenTheGridChanged) {
    CountPaints counter;
    view.viewport()->installEventFilter(&counter);
    // This round uses up the paints still pending from showing the window; the counter starts from
    // zero after it.
    view.sync();
    QApplication::processEvents();
    counter.paints = 0;

    // Nothing has changed in the model since the last call, so no repaint may be scheduled.
    view.sync();
    QApplication::processEvents();
    EXPECT_EQ(counter.paints, 0);

    model.SetCell(0, 3, "alpha");
    view.sync();
    QApplication::processEvents();
    // Checked before the grab below, because grabbing renders the viewport and would itself count
    // as a paint.
    EXPECT_GT(counter.paints, 0);
    EXPECT_TRUE(has_ink(grab_view(), view.cell_rect(0, 3)));

    // A new row count reaches the scroll range only through Sync.
    model.SetRowCount(1000);
    // Still the range for five rows, all of which fit, although the model already has a thousand.
    EXPECT_EQ(view.verticalScrollBar()->maximum(), 0);
    view.sync();
    const int visible = view.verticalScrollBar()->pageStep();
    EXPECT_GE(visible, 3);
    // The two heading rows do not scroll, so the range covers the 998 data rows less one page.
    // With a page of 5 the maximum is 993.
    EXPECT_EQ(view.verticalScrollBar()->maximum(), 1000 - 2 - visible);
    view.viewport()->removeEventFilter(&counter);
}

TEST_F(StringGridTest, HeadingsStayWhenScrolledToTheBottomOfManyRows) {
    const int rows = 100000;
    model.SetCell(0, kTotalsRow, "Total of all Dirs");
    // Written while the row count is still small. The text has to stay in the model and show once
    // row 99999 comes into range.
    model.SetCell(0, rows - 1, "last");
    model.SetRowCount(rows);
    view.sync();

    view.set_top_row(rows);  // past the end: stops where the last row is in full view
    const QRect last = view.cell_rect(0, rows - 1);
    EXPECT_TRUE(view.viewport()->rect().contains(last));
    // The top row is at least 99991, so at most nine data rows fit from there to the last one.
    EXPECT_GT(view.top_row(), rows - 10);
    // A data row scrolled out of view has an empty rectangle, just like a row that does not exist.
    EXPECT_TRUE(view.cell_rect(0, 2).isEmpty());
    EXPECT_EQ(view.cell_rect(0, 0).top(), 0);
    // The totals row starts one row step down, so twice that offset is where the third slot
    // begins. The first visible data row must sit there, directly under both headings.
    EXPECT_EQ(view.cell_rect(0, view.top_row()).top(), 2 * view.cell_rect(0, kTotalsRow).top());

    const QImage shot = grab_view();
    EXPECT_TRUE(has_ink(shot, view.cell_rect(0, 0)));
    EXPECT_TRUE(has_ink(shot, view.cell_rect(0, kTotalsRow)));
    EXPECT_TRUE(has_ink(shot, last));

    // The wheel scrolls back up by whole rows.
    const int top = view.top_row();
    const QPoint at = center(0, top);
    // An angle delta of 120 is one notch of an ordinary wheel, and a positive one scrolls up.
    QWheelEvent wheel(at, view.viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.viewport(), &wheel);
    // Tests the direction only, because the number of rows per notch depends on the application's
    // wheel setting.
    EXPECT_LT(view.top_row(), top);
    EXPECT_EQ(view.cell_rect(0, 0).top(), 0);
}

TEST_F(StringGridTest, DraggingAHeadingBorderResizesThatColumn) {
    QWidget* port = view.viewport();
    const QRect first = view.cell_rect(0, 0);
    // The first pixel past the column, where the grid line is; the view must accept it as a place
    // to grab.
    const QPoint border(first.right() + 1, first.center().y());
    const int second_left = view.cell_rect(1, 0).left();

    // No button is down, so this also needs the viewport to receive plain mouse moves.
    QTest::mouseMove(port, border);
    EXPECT_EQ(port->cursor().shape(), Qt::SplitHCursor);
    QTest::mouseMove(port, first.center());
    EXPECT_NE(port->cursor().shape(), Qt::SplitHCursor);

    // The drag goes 30 pixels to the right, so column 0 grows from 171 to 201. Column 1 keeps its
    // width and moves along by the same 30.
    QTest::mousePress(port, Qt::LeftButton, Qt::NoModifier, border);
    QTest::mouseMove(port, border + QPoint(30, 0));
    QTest::mouseRelease(port, Qt::LeftButton, Qt::NoModifier, border + QPoint(30, 0));
    EXPECT_EQ(view.col_width(0), 171 + 30);
    EXPECT_EQ(view.col_width(1), 123);
    // Read in a data row to show that the cells below follow the heading.
    EXPECT_EQ(view.cell_rect(1, 4).left(), second_left + 30);

    // The same drag over the data area selects instead of sizing.
    const QPoint data_border(view.cell_rect(0, 3).right() + 1, view.cell_rect(0, 3).center().y());
    // The point is worked out anew from the widened column; the old border position now lies
    // inside column 0.
    QTest::mousePress(port, Qt::LeftButton, Qt::NoModifier, data_border);
    QTest::mouseMove(port, data_border + QPoint(30, 0));
    QTest::mouseRelease(port, Qt::LeftButton, Qt::NoModifier, data_border + QPoint(30, 0));
    EXPECT_EQ(view.col_width(0), 171 + 30);
}

TEST_F(StringGridTest, ClickDragShiftClickAndArrowsSelectRanges) {
    QWidget* port = view.viewport();
    QTest::mousePress(port, Qt::LeftButton, Qt::NoModifier, center(0, 2));
    QTest::mouseMove(port, center(2, 4));
    QTest::mouseRelease(port, Qt::LeftButton, Qt::NoModifier, center(2, 4));
    // The selection is a QRect counted in cells, x for columns and y for rows. Both corner points
    // are inclusive, so this is columns 0 to 2 of rows 2 to 4.
    EXPECT_EQ(view.selection(), QRect(QPoint(0, 2), QPoint(2, 4)));

    const QImage shot = grab_view();
    const QColor highlight = view.palette().color(QPalette::Highlight);
    // The data cells are empty in this fixture, so the centre shows the plain fill and no glyph
    // can cover it.
    EXPECT_EQ(QColor(shot.pixel(view.cell_rect(1, 3).center())), highlight);
    EXPECT_NE(QColor(shot.pixel(view.cell_rect(1, kTotalsRow).center())), highlight);  // headings never

    // Shift keeps the corner where the drag began, (0,2), and moves the opposite one from (2,4) to
    // (1,3).
    QTest::mouseClick(port, Qt::LeftButton, Qt::ShiftModifier, center(1, 3));
    EXPECT_EQ(view.selection(), QRect(QPoint(0, 2), QPoint(1, 3)));

    // Clicks on headings select nothing.
    QTest::mouseClick(port, Qt::LeftButton, Qt::NoModifier, center(1, 0));
    EXPECT_EQ(view.selection(), QRect(QPoint(0, 2), QPoint(1, 3)));

    // The click gave the grid the keyboard; shift+arrows extend, arrows move.
    QTest::mouseClick(port, Qt::LeftButton, Qt::NoModifier, center(1, 3));
    // This QRect form takes x, y, width and height: the single cell in column 1, row 3. A click
    // without Shift drops the old range and starts a new one.
    EXPECT_EQ(view.selection(), QRect(1, 3, 1, 1));
    // The anchor stays at (1,3) while the moving corner goes to (1,4) and then (2,4).
    QTest::keyClick(&view, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(&view, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(view.selection(), QRect(QPoint(1, 3), QPoint(2, 4)));
    // Without Shift the move starts from the moving corner (2,4), not from the anchor, and the
    // range shrinks to one cell. Down is stopped at row 4, then Up goes to 3, to 2, and is stopped
    // there, which gives (2,2).
    QTest::keyClick(&view, Qt::Key_Down);  // row 4 is the last: stays there
    QTest::keyClick(&view, Qt::Key_Up);
    QTest::keyClick(&view, Qt::Key_Up);
    QTest::keyClick(&view, Qt::Key_Up);  // row 2 is the first data row
    EXPECT_EQ(view.selection(), QRect(2, 2, 1, 1));
}

TEST_F(StringGridTest, TabSkipsTheGridButAClickFocusesIt) {
    QWidget window;
    // The layout makes the three widgets children of the window, which deletes them when it goes
    // out of scope.
    auto* layout = new QVBoxLayout(&window);
    auto* before = new QLineEdit;
    auto* grid = new TStringGrid;
    auto* after = new QLineEdit;
    layout->addWidget(before);
    layout->addWidget(grid);
    layout->addWidget(after);
    window.show();
    window.activateWindow();
    // hasFocus() is true only in the active window, so being exposed is not enough here.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    before->setFocus();
    // The grid stands between the two line edits, so focus reaching the second one shows that Tab
    // passed it by.
    QTest::keyClick(before, Qt::Key_Tab);
    EXPECT_TRUE(after->hasFocus());

    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, grid->cell_rect(0, 2).center());
    EXPECT_TRUE(grid->hasFocus());
}

}  // namespace

namespace {

// A finished run's rows: totals, a big row, a small one, the aborted pair.
class StringGridRowsTest : public StringGridTest {
protected:
    // The base constructor has already set the titles and attached the view, so this one fills
    // rows 1 to 5 and ends with the sync() that brings them in.
    StringGridRowsTest() {
        const char* rows[][3] = {{"Total of all Dirs", "1000 KB", "7"},
                                 {"big", "990 KB", "5"},
                                 {"caf\xc3\xa9", "10 KB", "2"},
                                 {"", "", ""},
                                 {"*** Aborted !!", "*** Aborted !!", "*** Aborted !!"}};
        // Shifted by one row, because row 0 holds the titles.
        for (int r = 0; r < 5; ++r)
            for (int c = 0; c < 3; ++c) model.SetCell(c, r + 1, rows[r][c]);
        // Row info is kept beside the cell texts and does not change them; the two are set here to
        // agree. The figure 1000 is in KB, while counted_row() below takes bytes, hence 990 *
        // 1024.
        model.set_row_info(kTotalsRow, totals_row(1000, 7));
        model.set_row_info(2, counted_row(RowKind::Subdirectory, 5, 990 * 1024));
        model.set_row_info(3, counted_row(RowKind::Subdirectory, 2, 10 * 1024));
        model.set_row_info(5, RowInfo{.kind = RowKind::Aborted});
        // Titles, totals and four data rows, the empty row 4 among them, for which no info is set.
        model.SetRowCount(6);
        view.sync();
    }
    // A point near the right end of a size cell, past any text, where only
    // a bar of nearly all the total can reach.
    QColor bar_pixel(const QImage& shot, int row) {
        // In a column 123 pixels wide this point lies 116 from the left. A share of 990 in 1000
        // covers about 121 pixels and passes it, while 10 in 1000 covers about one.
        const QRect cell = view.cell_rect(1, row);
        return QColor(shot.pixel(cell.right() - 6, cell.center().y()));
    }
};

TEST_F(StringGridRowsTest, ASizeCellShowsItsShareOfTheTotalAsABar) {
    const QColor base = view.palette().color(QPalette::Base);
    QImage shot = grab_view();
    const QColor big = bar_pixel(shot, 2);
    EXPECT_NE(big, base) << "990 of 1000 KB: the bar reaches nearly across";
    // Blue may exceed red by less than 128, which asks for a pale tint and not the full highlight
    // colour.
    EXPECT_LT(big.blue() - big.red(), 128) << "light enough for the text on it";
    EXPECT_EQ(bar_pixel(shot, 3), base) << "10 of 1000 KB stops short";
    EXPECT_EQ(bar_pixel(shot, 4), base) << "empty row";
    EXPECT_NE(QColor(shot.pixel(view.cell_rect(1, kTotalsRow).center())), big) << "no bar in the totals row";

    // write_row() sets the cell texts as well as the info. A total of -1 stands for one not known
    // yet; no share can be worked out from it, so the bar of row 2 has to go.
    write_row(model, kTotalsRow, totals_row(-1, 7));  // a run in progress
    ASSERT_EQ(model.Cell(1, kTotalsRow), "??");
    view.sync();
    shot = grab_view();
    EXPECT_EQ(bar_pixel(shot, 2), base);
}

TEST_F(StringGridRowsTest, CtrlCCopiesTheSelectedRangeAsTabSeparatedLines) {
    QWidget* port = view.viewport();
    QTest::mousePress(port, Qt::LeftButton, Qt::NoModifier, center(0, 2));
    QTest::mouseMove(port, center(1, 3));
    QTest::mouseRelease(port, Qt::LeftButton, Qt::NoModifier, center(1, 3));
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    // Cells are joined by tabs, and each row ends in a line feed, the last one too. Valid UTF-8
    // such as the accented letter is copied unchanged.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8("big\t990 KB\ncaf\xc3\xa9\t10 KB\n"));

    // Names are copied as the report's table writes them: a tab or a line
    // break would split the line (and a line feed pasted into a terminal runs
    // what follows), a bidirectional control turns the text around, and bytes
    // that are not UTF-8 could not be pasted back.
    model.SetCell(0, 4, "a\tb\xff\nrm x\xe2\x80\xae\\");
    view.sync();
    QTest::mouseClick(port, Qt::LeftButton, Qt::NoModifier, center(0, 4));
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("a\\x09b\\xff\\x0arm x\\xe2\\x80\\xae\\\\\n"));
}

TEST_F(StringGridRowsTest, ScreenReadersReadATableWithHeadersTotalsAndCells) {
    view.setAccessibleName(QStringLiteral("Directories"));
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(&view);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->role(), QAccessible::Table);
    QAccessibleTableInterface* cells = table->tableInterface();
    ASSERT_NE(cells, nullptr);
    EXPECT_EQ(cells->columnCount(), 3);
    // The title row is left out of the count and serves as column headers, so an accessible row is
    // the grid row less one: 0 is the totals, and 2 is grid row 3.
    EXPECT_EQ(cells->rowCount(), 5) << "the totals row and four data rows";
    EXPECT_EQ(cells->columnDescription(1), "Space Used (KB)");

    QAccessibleInterface* totals = cells->cellAt(0, 0);
    ASSERT_NE(totals, nullptr);
    EXPECT_EQ(totals->text(QAccessible::Name), "Total of all Dirs");
    EXPECT_EQ(totals->role(), QAccessible::Cell);
    QAccessibleTableCellInterface* cell = cells->cellAt(2, 0)->tableCellInterface();
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cells->cellAt(2, 0)->text(QAccessible::Name), QString::fromUtf8("caf\xc3\xa9"));
    EXPECT_EQ(cell->rowIndex(), 2);
    // Must hold before front() is called on the list in the lines below.
    ASSERT_EQ(cell->columnHeaderCells().size(), 1);
    EXPECT_EQ(cell->columnHeaderCells().front()->text(QAccessible::Name), "Sub-Dir");
    EXPECT_EQ(cell->columnHeaderCells().front()->role(), QAccessible::ColumnHeader);
    EXPECT_EQ(cells->cellAt(2, 0), cells->cellAt(2, 0)) << "one object per cell";
    // Child indices do include the title row: grid row 3 times three columns plus column 0 is 9,
    // although the table calls this row 2.
    EXPECT_EQ(table->indexOfChild(cells->cellAt(2, 0)), 3 * 3);
    EXPECT_EQ(table->child(3 * 3), cells->cellAt(2, 0));
    // Valid rows are 0 to 4; one past the end gives a null pointer and not an empty cell.
    EXPECT_EQ(cells->cellAt(5, 0), nullptr);

    // The current cell is the focus as it moves.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, center(0, 2));
    QTest::keyClick(&view, Qt::Key_Down);
    QTest::keyClick(&view, Qt::Key_Right);
    // The click on (0,2), then Down and Right, lead to column 1 of grid row 3, which is accessible
    // row 2.
    EXPECT_EQ(table->focusChild(), cells->cellAt(2, 1));
    EXPECT_TRUE(cells->cellAt(2, 1)->state().focused);
    EXPECT_TRUE(cells->cellAt(2, 1)->state().selected);
    EXPECT_EQ(table->focusChild()->text(QAccessible::Name), "10 KB");

    model.SetRowCount(3);
    view.sync();
    // The interface fetched before the change follows the view: of three grid rows the titles are
    // not counted, which leaves totals and one data row.
    EXPECT_EQ(cells->rowCount(), 2);
}

// Pixels of the read-problem mark's red in a cell.
int mark_pixels(const QImage& image, const QRect& cell) {
    int found = 0;
    for (int y = cell.top(); y <= cell.bottom(); ++y)
        for (int x = cell.left(); x <= cell.right(); ++x) {
            const QColor c(image.pixel(x, y));
            // Dark text fails on red, and a light background fails on green and blue, so neither
            // adds to the count.
            if (c.red() > 150 && c.green() < 90 && c.blue() < 90) ++found;
        }
    return found;
}

TEST_F(StringGridRowsTest, ARowThatCouldNotBeReadWholeIsMarkedAndTellsWhereAndWhy) {
    EXPECT_EQ(mark_pixels(grab_view(), view.cell_rect(0, kTotalsRow)), 0) << "no mark while every row is whole";
    RowInfo unread{.bytes = 10240, .kb = 10, .files = 2, .kind = RowKind::Subdirectory};
    // Two places failed, but only the first one's path and errno value are given.
    unread.set_problems({2, "/v/caf\xc3\xa9/secret", EACCES});
    model.set_row_info(3, unread);
    view.sync();
    const QImage shot = grab_view();
    EXPECT_GT(mark_pixels(shot, view.cell_rect(0, 3)), 20) << "the row itself";
    // Only row 3 was given a problem, so the view has to carry the mark over to the totals by
    // itself.
    EXPECT_GT(mark_pixels(shot, view.cell_rect(0, kTotalsRow)), 20) << "and the totals";
    EXPECT_EQ(mark_pixels(shot, view.cell_rect(0, 2)), 0);
    EXPECT_EQ(mark_pixels(shot, view.cell_rect(1, 3)), 0) << "in the name cell only";
    EXPECT_EQ(view.cell_text(0, 3), QString::fromUtf8("caf\xc3\xa9")) << "the name stays as it is";

    const QString why =
        QString::fromUtf8("2 places could not be read; the first: /v/caf\xc3\xa9/secret (Permission denied)");
    // The tip may begin with other text about the row, so only its end is compared.
    EXPECT_TRUE(view.row_tool_tip(3).endsWith(why)) << view.row_tool_tip(3).toStdString();
    EXPECT_TRUE(view.row_tool_tip(kTotalsRow).endsWith(why));
    EXPECT_FALSE(view.row_tool_tip(2).contains("could not be read"));

    // The tool tip itself, where the mouse rests.
    QHelpEvent help(QEvent::ToolTip, center(0, 3), view.viewport()->mapToGlobal(center(0, 3)));
    // Sent directly, so the test need not wait for the hover delay.
    QApplication::sendEvent(view.viewport(), &help);
    EXPECT_EQ(QToolTip::text(), view.row_tool_tip(3));
    // The tool tip is shared by the whole application and would otherwise stay up into the next
    // test.
    QToolTip::hideText();

    // A screen reader hears the same on any cell of the row.
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(&view);
    ASSERT_NE(table, nullptr);
    QAccessibleInterface* size_cell = table->tableInterface()->cellAt(2, 1);
    ASSERT_NE(size_cell, nullptr);
    EXPECT_EQ(size_cell->text(QAccessible::Description), view.row_tool_tip(3));
}

// Pixels of the mount point mark's blue in a cell (the selection's
// highlight is greener).
int drive_mark_pixels(const QImage& image, const QRect& cell) {
    int found = 0;
    for (int y = cell.top(); y <= cell.bottom(); ++y)
        for (int x = cell.left(); x <= cell.right(); ++x) {
            const QColor c(image.pixel(x, y));
            // The green limit keeps the highlight out: a selection colour such as (48, 140, 198)
            // is blue enough but has too much green.
            if (c.blue() > 150 && c.red() < 80 && c.green() < 120) ++found;
        }
    return found;
}

TEST_F(StringGridRowsTest, AMountPointsRowIsMarkedAndSaysItWasNotCounted) {
    // The texts are set by hand, because set_row_info() leaves them as they are.
    model.SetCell(1, 3, "0 KB");
    model.SetCell(2, 3, "0");
    RowInfo mount = counted_row(RowKind::Subdirectory, 0, 0);
    mount.other_file_system = true;
    model.set_row_info(3, mount);
    view.sync();
    EXPECT_TRUE(view.row_other_file_system(3));
    EXPECT_FALSE(view.row_other_file_system(2));
    // Unlike a read problem, this state is not passed on to the totals row.
    EXPECT_FALSE(view.row_other_file_system(kTotalsRow));
    const QImage shot = grab_view();
    EXPECT_GT(drive_mark_pixels(shot, view.cell_rect(0, 3)), 20);
    EXPECT_EQ(drive_mark_pixels(shot, view.cell_rect(0, 2)), 0);
    EXPECT_EQ(drive_mark_pixels(shot, view.cell_rect(0, kTotalsRow)), 0) << "the totals are no mount";
    EXPECT_EQ(drive_mark_pixels(shot, view.cell_rect(1, 3)), 0) << "in the name cell only";
    EXPECT_EQ(mark_pixels(shot, view.cell_rect(0, 3)), 0) << "no read problem";

    EXPECT_EQ(view.cell_text(0, 3), QString::fromUtf8("caf\xc3\xa9")) << "the name stays as it is";
    view.set_current_cell(0, 3);
    // Shift+End extends from column 0 to the last column of the same row, so the copy has all
    // three cells.
    QTest::keyClick(&view, Qt::Key_End, Qt::ShiftModifier);
    EXPECT_EQ(view.selected_text(), QString::fromUtf8("caf\xc3\xa9\t0 KB\t0\n")) << "and so does the copy";

    const QString says = QStringLiteral("another file system, not counted; Enter counts it");
    // Compared in full: for such a row the tip says this and nothing else.
    EXPECT_EQ(view.row_tool_tip(3), says);
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(&view);
    ASSERT_NE(table, nullptr);
    QAccessibleInterface* name_cell = table->tableInterface()->cellAt(2, 0);
    ASSERT_NE(name_cell, nullptr);
    EXPECT_EQ(name_cell->text(QAccessible::Description), says);
    EXPECT_EQ(name_cell->text(QAccessible::Name), QString::fromUtf8("caf\xc3\xa9"));
}

TEST_F(StringGridRowsTest, CtrlASelectsEveryRow) {
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, center(1, 3));
    QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(view.selection(), QRect(QPoint(0, 2), QPoint(2, 5))) << "all columns of the four data rows";
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith("big\t990 KB\t5\n"));
    // One line feed per row: the big row, the accented one, the empty one and the aborted one. The
    // empty row is copied too and not skipped.
    EXPECT_EQ(QGuiApplication::clipboard()->text().count(QLatin1Char('\n')), 4);
}

// One key press and what it should cause. The first field becomes part of the test's name, so it
// must be unique and made of letters, digits or underscores.
struct MenuKey {
    std::string what;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool opens_menu;
    bool asks_delete;
};

class StringGridKeys : public StringGridRowsTest, public testing::WithParamInterface<MenuKey> {};

TEST_P(StringGridKeys, OnTheCurrentRow) {
    // Stays at -1 when the signal does not arrive; no row has that number.
    int menu_row = -1;
    int delete_row = -1;
    QPoint menu_at;
    QObject::connect(&view, &TStringGrid::row_menu_requested, [&](int row, const QPoint& at) {
        menu_row = row;
        menu_at = at;
    });
    QObject::connect(&view, &TStringGrid::delete_requested, [&](int row) { delete_row = row; });
    // Makes row 3 the current one and gives the grid the keyboard focus before the key is sent.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, center(0, 3));
    QTest::keyClick(&view, GetParam().key, GetParam().modifiers);
    EXPECT_EQ(menu_row, GetParam().opens_menu ? 3 : -1);
    if (GetParam().opens_menu) {
        // The signal carries a position on the screen, so the cell's centre is mapped to global
        // coordinates before comparing.
        EXPECT_EQ(menu_at, view.viewport()->mapToGlobal(center(0, 3))) << "at the row, not the mouse";
    }
    EXPECT_EQ(delete_row, GetParam().asks_delete ? 3 : -1);
}

// Plain F10 and Shift+Delete expect neither signal. They catch a handler that looks at the key but
// ignores its modifiers.
INSTANTIATE_TEST_SUITE_P(Keys, StringGridKeys,
                         testing::Values(MenuKey{"ShiftF10", Qt::Key_F10, Qt::ShiftModifier, true, false},
                                         MenuKey{"Menu", Qt::Key_Menu, Qt::NoModifier, true, false},
                                         MenuKey{"F10", Qt::Key_F10, Qt::NoModifier, false, false},
                                         MenuKey{"Delete", Qt::Key_Delete, Qt::NoModifier, false, true},
                                         MenuKey{"ShiftDelete", Qt::Key_Delete, Qt::ShiftModifier, false, false}),
                         [](const auto& info) { return info.param.what; });

struct PaletteCase {
    std::string what;
    QColor base, highlight, text;
};

class StringGridBars : public StringGridRowsTest, public testing::WithParamInterface<PaletteCase> {};

// Lightness as qGray weighs it: what tells a bar from its base at a glance.
int lightness(const QColor& c) { return qGray(c.rgb()); }

TEST_P(StringGridBars, StandOffTheBaseAndKeepTheTextReadable) {
    // Works on a copy of the view's own palette, so the roles not set here keep their values.
    QPalette palette = view.palette();
    palette.setColor(QPalette::Base, GetParam().base);
    palette.setColor(QPalette::Highlight, GetParam().highlight);
    palette.setColor(QPalette::Text, GetParam().text);
    view.setPalette(palette);
    const QColor bar = bar_pixel(grab_view(), 2);
    // Together with the check below this sets a range for the bar. On white with black text its
    // grey value must lie between 96 and 231; on (42, 42, 42) with white text, between 66 and 159.
    EXPECT_GE(std::abs(lightness(bar) - lightness(GetParam().base)), 24)
        << bar.name().toStdString() << " on " << GetParam().base.name().toStdString();
    EXPECT_GE(std::abs(lightness(bar) - lightness(GetParam().text)), 96) << "the text on the bar";
}

// In the last two palettes the highlight is itself close to the base. Its grey value is 53 against
// 37 in one and 38 against 30 in the other, both short of the required 24, so a bar painted in the
// plain highlight colour would fail.
INSTANTIATE_TEST_SUITE_P(
    Palettes, StringGridBars,
    testing::Values(PaletteCase{"Light", QColor(255, 255, 255), QColor(48, 140, 198), QColor(0, 0, 0)},
                    PaletteCase{"Dark", QColor(42, 42, 42), QColor(42, 130, 218), QColor(255, 255, 255)},
                    PaletteCase{"DarkGreyHighlight", QColor(35, 38, 41), QColor(49, 54, 59), QColor(239, 240, 241)},
                    PaletteCase{"DarkDeepBlue", QColor(30, 30, 30), QColor(0, 40, 120), QColor(220, 220, 220)}),
    [](const auto& info) { return info.param.what; });

}  // namespace
