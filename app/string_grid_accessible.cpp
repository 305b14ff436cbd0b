/*
 * Presents a TStringGrid to Qt Accessibility as a table. Qt calls grid_factory for a widget's
 * interface and gets a GridTable, which makes each GridCell when it is first asked for and keeps
 * only its id. A cell stores a column and a grid row and reads its text, place and state from the
 * grid at every call, so a change of data needs no copying here. Two row numberings meet: children
 * and cells count grid rows, the table interface counts kHeaderRows less. The factory must be
 * installed before Qt first asks for a grid's interface; string_grid_focus_moved() then reports
 * moves of the current cell.
 */
#include "app/string_grid_accessible.h"

#include "analysis/result_grid.h"
#include "app/string_grid.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <QWindow>

#include <unordered_map>

namespace app {

namespace {

// Grid row 0 holds the titles: assistive tools get them as column headers,
// and table row 0 is the totals row.
constexpr int kHeaderRows = 1;

// One cell, titles included, addressed by column and grid row. It has no QObject of its own, so Qt
// knows it only by the id that GridTable registers for it. A tool may hold it longer than the row
// or the grid exists, which is why the methods that read the grid's contents check isValid()
// first.
class GridCell : public QAccessibleInterface, public QAccessibleTableCellInterface {
public:
    GridCell(TStringGrid* grid, int col, int grid_row) : grid_(grid), col_(col), row_(grid_row) {}

    TStringGrid* string_grid() const { return grid_; }
    int col() const { return col_; }
    int grid_row() const { return row_; }

    // Checked afresh at each call: a cell in row 8 turns invalid when the grid shrinks to 8 rows
    // and valid again when it grows back.
    bool isValid() const override { return grid_ && col_ < grid_->ColCount() && row_ < grid_->RowCount(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return grid_ ? grid_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(grid_.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    QString text(QAccessible::Text t) const override {
        if (!isValid()) return QString();
        if (t == QAccessible::Name) return grid_->cell_text(col_, row_);
        // What the row's tool tip shows, so that a reader hears it too.
        if (t == QAccessible::Description && row_ >= kHeaderRows) return grid_->row_tool_tip(row_);
        return QString();
    }
    void setText(QAccessible::Text, const QString&) override {}  // the grid is read-only

    QRect rect() const override {
        if (!isValid()) return QRect();
        // cell_rect() answers in viewport coordinates, while assistive tools expect screen
        // coordinates, so the corner is mapped through the viewport and not through the grid
        // widget. A row scrolled out above the top gives an empty rectangle.
        const QRect cell = grid_->cell_rect(col_, row_);
        if (cell.isEmpty()) return QRect();
        return QRect(grid_->viewport()->mapToGlobal(cell.topLeft()), cell.size());
    }

    QAccessible::Role role() const override {
        return row_ < kHeaderRows ? QAccessible::ColumnHeader : QAccessible::Cell;
    }

    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.readOnly = true;
        const QRect cell = grid_->cell_rect(col_, row_);
        if (!grid_->isVisible()) s.invisible = true;
        // An empty rectangle means scrolled out above; a rectangle that misses the viewport is
        // below or to the side. Both are off screen, yet the cell stays valid and readable.
        if (cell.isEmpty() || !grid_->viewport()->rect().intersects(cell)) s.offscreen = true;
        // Only data rows can be selected or focused. The totals row is an ordinary cell by role()
        // but lies within FixedRows(), so it gets neither state.
        if (row_ >= grid_->FixedRows()) {
            s.selectable = true;
            s.focusable = true;
            s.selected = isSelected();
            s.focused = grid_->hasFocus() && grid_->current_cell() == QPoint(col_, row_);
        }
        return s;
    }

    void* interface_cast(QAccessible::InterfaceType t) override {
        // Title cells offer no table cell interface, because their rowIndex() would be -1. The
        // cast matters: the result travels as void*, so it must already point at the table cell
        // base and not at the start of the object.
        if (t == QAccessible::TableCellInterface && row_ >= kHeaderRows)
            return static_cast<QAccessibleTableCellInterface*>(this);
        return nullptr;
    }

    // QAccessibleTableCellInterface
    bool isSelected() const override { return isValid() && grid_->selection().contains(col_, row_); }
    QList<QAccessibleInterface*> columnHeaderCells() const override;
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return col_; }
    int rowIndex() const override { return row_ - kHeaderRows; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

private:
    // Becomes null by itself when the grid is destroyed, which isValid() then sees.
    QPointer<TStringGrid> grid_;
    int col_;
    int row_;
};

// The table itself, and the keeper of its cells. Qt's registry holds the cell objects and this
// class holds their ids, so drop_cells() must release them through QAccessible and never with a
// plain delete.
class GridTable : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit GridTable(TStringGrid* grid) : QAccessibleWidget(grid, QAccessible::Table) {}
    ~GridTable() override { drop_cells(); }

    TStringGrid* string_grid() const { return static_cast<TStringGrid*>(widget()); }

    // Any grid cell, titles row included; made when first asked for and
    // kept, so that a tool sees the same object for the same cell.
    QAccessibleInterface* cell_interface(int col, int grid_row) const {
        // The key equals the cell's child index: with 3 columns, column 1 of grid row 2 is 2 * 3 +
        // 1 = 7, and child(7) turns it back into 7 % 3 = 1 and 7 / 3 = 2. It holds for one column
        // count only.
        const int key = grid_row * string_grid()->ColCount() + col;
        const auto found = cells_.find(key);
        // The registry is asked again because an interface can be deleted there while its id is
        // still in the map; the lookup then gives null and a new cell replaces the entry.
        if (found != cells_.end())
            if (QAccessibleInterface* known = QAccessible::accessibleInterface(found->second)) return known;
        auto* cell = new GridCell(string_grid(), col, grid_row);
        cells_[key] = QAccessible::registerAccessibleInterface(cell);
        return cell;
    }

    // Children are the cells of every grid row, row by row.
    int childCount() const override { return string_grid()->ColCount() * string_grid()->RowCount(); }
    QAccessibleInterface* child(int index) const override {
        // Also guards the division below: with no columns childCount() is 0, so every index is
        // turned away here.
        if (index < 0 || index >= childCount()) return nullptr;
        return cell_interface(index % string_grid()->ColCount(), index / string_grid()->ColCount());
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        // The inverse of child(). A null pointer fails the cast as a foreign interface does, and a
        // cell of another grid or one past the current size gives -1 too.
        const auto* cell = dynamic_cast<const GridCell*>(child);
        if (!cell || cell->string_grid() != string_grid() || !cell->isValid()) return -1;
        return cell->grid_row() * string_grid()->ColCount() + cell->col();
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const TStringGrid* grid = string_grid();
        const QPoint pos = grid->viewport()->mapFromGlobal(QPoint(x, y));
        auto hit = [&](int row) -> QAccessibleInterface* {
            for (int col = 0; col < grid->ColCount(); ++col)
                if (grid->cell_rect(col, row).contains(pos)) return cell_interface(col, row);
            return nullptr;
        };
        // The fixed rows are tried first, since they stay in place whatever the scrolling. A point
        // on a grid line belongs to no cell, because cell_rect() leaves the lines out, and gives
        // null.
        for (int row = 0; row < grid->FixedRows(); ++row)
            if (QAccessibleInterface* cell = hit(row)) return cell;
        for (int row = grid->top_row(); row < grid->RowCount(); ++row) {
            const QRect first = grid->cell_rect(0, row);
            // Stops at the first row that starts below the viewport, so the cost follows the rows
            // on screen and not the size of the grid.
            if (first.isEmpty() || first.top() > grid->viewport()->height()) break;
            if (QAccessibleInterface* cell = hit(row)) return cell;
        }
        return nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        if (!string_grid()->hasFocus()) return nullptr;
        const QPoint current = string_grid()->current_cell();
        return cell_interface(current.x(), current.y());
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.extSelectable = true;
        s.readOnly = true;
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TableInterface) return static_cast<QAccessibleTableInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    // QAccessibleTableInterface, in table rows (grid row - 1)
    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override {
        const int grid_row = row + kHeaderRows;
        // Table row 0 is grid row 1. The row is tested for being negative before the offset could
        // hide it: row -1 would otherwise reach the titles.
        if (column < 0 || column >= columnCount() || row < 0 || grid_row >= string_grid()->RowCount()) return nullptr;
        return cell_interface(column, grid_row);
    }
    int columnCount() const override { return string_grid()->ColCount(); }
    int rowCount() const override { return string_grid()->RowCount() - kHeaderRows; }
    QString columnDescription(int column) const override { return string_grid()->cell_text(column, 0); }
    QString rowDescription(int) const override { return QString(); }

    int selectedCellCount() const override {
        const QRect s = selected();
        return s.isEmpty() ? 0 : s.width() * s.height();
    }
    QList<QAccessibleInterface*> selectedCells() const override {
        QList<QAccessibleInterface*> cells;
        // With nothing selected the rectangle is a null QRect, whose bottom is above its top, so
        // the loops do not run.
        const QRect s = selected();
        for (int row = s.top(); row <= s.bottom(); ++row)
            for (int col = s.left(); col <= s.right(); ++col) cells.append(cell_interface(col, row));
        return cells;
    }
    // A row is selected when the range spans every column; a column when it
    // spans every data row.
    int selectedRowCount() const override { return static_cast<int>(selectedRows().size()); }
    int selectedColumnCount() const override { return static_cast<int>(selectedColumns().size()); }
    QList<int> selectedRows() const override {
        QList<int> rows;
        const QRect s = selected();
        // Needs column 0 through the last column. Grid rows 2 to 4 selected across all columns are
        // reported as table rows 1, 2 and 3.
        if (s.isEmpty() || s.left() > 0 || s.right() < columnCount() - 1) return rows;
        for (int row = s.top(); row <= s.bottom(); ++row) rows.append(row - kHeaderRows);
        return rows;
    }
    QList<int> selectedColumns() const override {
        QList<int> cols;
        const QRect s = selected();
        // The first data row is grid row FixedRows(), so a whole column need not include the
        // totals row. Since selected() clips to the rows that exist, a range reaching below the
        // last row still counts as reaching it.
        if (s.isEmpty() || s.top() > string_grid()->FixedRows() || s.bottom() < string_grid()->RowCount() - 1)
            return cols;
        for (int col = s.left(); col <= s.right(); ++col) cols.append(col);
        return cols;
    }
    bool isRowSelected(int row) const override { return selectedRows().contains(row); }
    bool isColumnSelected(int column) const override { return selectedColumns().contains(column); }
    // The selection is the mouse's and the keyboard's only.
    bool selectRow(int) override { return false; }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }

    // The keys depend on the column count, so cells kept across a change of model could be found
    // under the wrong place. They are made again on demand.
    void modelChange(QAccessibleTableModelChangeEvent*) override { drop_cells(); }

private:
    // The selected cells that are shown (the row count may have dropped below them).
    QRect selected() const {
        const QRect s = string_grid()->selection();
        // As a rectangle from 0, 0 its right and bottom edges are the last column and the last
        // row, since QRect counts them inclusively.
        const QRect shown(0, 0, string_grid()->ColCount(), string_grid()->RowCount());
        return s & shown;
    }
    void drop_cells() {
        for (const auto& [key, id] : cells_) QAccessible::deleteAccessibleInterface(id);
        cells_.clear();
    }

    mutable std::unordered_map<int, QAccessible::Id> cells_;
};

// Defined down here because it needs the whole of GridTable. The header is the titles cell of the
// same column, from the same cache as any other cell.
QList<QAccessibleInterface*> GridCell::columnHeaderCells() const {
    QList<QAccessibleInterface*> headers;
    if (auto* table = dynamic_cast<GridTable*>(parent())) headers.append(table->cell_interface(col_, 0));
    return headers;
}

// Qt offers this function other objects too; null leaves them to the other factories. Qt takes
// over the returned table.
QAccessibleInterface* grid_factory(const QString&, QObject* object) {
    if (auto* grid = qobject_cast<TStringGrid*>(object)) return new GridTable(grid);
    return nullptr;
}

}  // namespace

void install_string_grid_accessibility() {
    // A function-local static is initialised once, even when several threads arrive together.
    static const bool installed = [] {
        QAccessible::installFactory(grid_factory);
        return true;
    }();
    (void)installed;
}

void string_grid_focus_moved(TStringGrid* grid) {
    if (!QAccessible::isActive()) return;  // no tool is listening
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(grid);
    // Null when the widget's interface is not a GridTable, as when the factory was not installed;
    // nothing is reported then.
    QAccessibleTableInterface* cells = table ? table->tableInterface() : nullptr;
    if (!cells) return;
    const QPoint current = grid->current_cell();
    // cellAt() wants table rows, hence the offset. It refuses a current cell outside the grid, and
    // the event is dropped.
    QAccessibleInterface* cell = cells->cellAt(current.y() - kHeaderRows, current.x());
    if (!cell) return;
    QAccessibleEvent event(cell, QAccessible::Focus);
    QAccessible::updateAccessibility(&event);
}

}  // namespace app
