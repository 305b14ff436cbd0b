// The text grid that shows the result grid: two fixed heading rows, data rows
// below that scroll by whole rows, range selection, resizable columns. It only
// views a ResultGrid and never writes it; sync() decides whether to redraw.
// Painting touches only the rows on screen, so a grid of 100,000 rows costs
// no more than one of five. Each row's size cell carries a bar of its share
// of the total; screen readers see the grid as a table (string_grid_accessible.h).
#pragma once

#include <QAbstractScrollArea>
#include <QPoint>
#include <QRect>

#include <cstdint>
#include <vector>

class QPainter;
class QString;
namespace analysis {
class ResultGrid;
}

namespace app {

class TStringGrid : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit TStringGrid(QWidget* parent = nullptr);

    void set_grid(const analysis::ResultGrid* grid);
    const analysis::ResultGrid* grid() const { return grid_; }

    // Redraws only when the grid's revision or row count moved since the
    // last call; cheap enough to call at every pump.
    void sync();

    int ColCount() const;
    int RowCount() const;
    int FixedRows() const;

    int col_width(int col) const;
    void set_col_width(int col, int width);
    int row_height() const { return row_height_; }
    void set_row_height(int height);

    // First data row on screen (the scroll bar's value counts from it).
    int top_row() const;
    void set_top_row(int row);

    // Columns left..right and rows top..bottom of the selected cells; the
    // current cell is one corner, the anchor of a shift-extension the other.
    QRect selection() const;
    QPoint current_cell() const { return current_; }
    // Makes one cell the current cell and the whole selection, and shows it.
    void set_current_cell(int col, int row) { move_current(QPoint(col, row), false); }

    // Where a cell is drawn, in viewport coordinates, without its grid
    // lines; empty for a data row scrolled out above the top.
    QRect cell_rect(int col, int row) const;

    // A cell's text as the grid shows it (names decoded for display).
    QString cell_text(int col, int row) const;
    // The selected range as lines of tab-separated cells, each line ended.
    QString selected_text() const;
    // Every data row, all columns (Ctrl+A).
    void select_all();

    // What a row's tool tip says (its size in du -h units, its share of the
    // total, the places that could not be read); screen readers get the same
    // as the description of the row's cells.
    QString row_tool_tip(int row) const;
    // A row whose count missed places that could not be read: its name cell
    // carries a mark. The totals row has one when any row has.
    bool row_marked(int row) const;
    // A subdirectory row that is another file system (a mount point, which
    // the count did not enter): its name cell carries a mark of its own.
    bool row_other_file_system(int row) const;

signals:
    // A data row was double-clicked, or Enter pressed on the current row.
    void row_opened(int row);
    // Backspace: the user wants to go up a level.
    void up_requested();
    // A context menu was asked for on a data row (made current first).
    void row_menu_requested(int row, const QPoint& global_pos);
    // The Delete key on the current row.
    void delete_requested(int row);
    // The current cell moved, by the user or by set_current_cell.
    void current_cell_changed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    static constexpr int kLineWidth = 1;
    static constexpr int kSizingSlack = 3;  // pixels either side of a border that grab it

    // The grid viewed, or an empty one while none is set.
    const analysis::ResultGrid& shown_grid() const;
    int col_left(int col) const;
    int data_top() const { return FixedRows() * row_pitch(); }
    int row_pitch() const { return row_height_ + kLineWidth; }
    int visible_data_rows() const;
    int last_data_row() const;

    // The cell under a viewport point, clamped to the grid's data cells.
    QPoint data_cell_at(const QPoint& pos) const;
    int col_at(int x) const;
    int sizing_border_at(const QPoint& pos) const;

    void update_scroll_range();
    void clamp_selection();
    void move_current(QPoint cell, bool extend);
    void scroll_to_row(int row);

    // The data row under a viewport point, or -1.
    int data_row_at(const QPoint& pos) const;

    // total_kb < 0: no bars (a run is in progress, or no totals yet).
    void paint_cell(QPainter& painter, int col, int row, const QRect& rect, std::int64_t total_kb) const;
    void notify_current_cell();
    // The row menu at the current cell, as the Menu key or Shift+F10 asks.
    void request_menu_at_current_cell();

    const analysis::ResultGrid* grid_ = nullptr;
    std::vector<int> col_widths_;
    int row_height_ = 24;

    bool synced_ = false;
    std::uint64_t drawn_revision_ = 0;
    int drawn_rows_ = 0;

    QPoint anchor_;
    QPoint current_;
    bool selecting_ = false;
    int sizing_col_ = -1;

    // The whole grid's problem count, worked out once per revision.
    mutable std::uint64_t problems_revision_ = ~std::uint64_t{0};
    mutable bool any_problem_ = false;
};

}  // namespace app
