/*
 * Shows a ResultGrid as a table whose heading rows stay put while the data rows scroll, and turns
 * mouse and keys into a selection and signals. The grid is read through shown_grid(), and changes
 * in it appear once sync() sees a new revision or row count. The scroll bar's value is the number
 * of data rows hidden above; with the row pitch and the column widths it gives both the painting
 * and the hit tests their positions. The selection is the rectangle between anchor_ and current_,
 * and keys and mouse change it through move_current(), which clamps, scrolls, repaints and
 * notifies.
 */
#include "app/string_grid.h"

#include "app/qt_bytes.h"
#include "analysis/result_grid.h"
#include "analysis/text_util.h"
#include "app/row_summary.h"
#include "app/string_grid_accessible.h"

#include <QAccessible>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace app {

namespace {
constexpr int kTextIndent = 2;
constexpr int kMinColWidth = 4;  // narrower and the border could no longer be told apart
constexpr int kDefaultColWidth = 143;
constexpr int kInitialColWidths[] = {171, 123, 91};

// A share of 0 gives a, 1 gives b. The cast cuts off decimals, so the 0.5 rounds to the nearest
// value: from 255 to 55 with a share of 0.3 gives 195.
QColor mixed(const QColor& a, const QColor& b, double share_of_b) {
    auto mix = [&](int x, int y) { return static_cast<int>(x + (y - x) * share_of_b + 0.5); };
    return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()));
}

// How much of the highlight colour a bar takes: enough to be seen at a
// glance, little enough that the text on it stays easy to read.
constexpr double kBarStrength = 0.3;
constexpr double kStrongestBar = 0.6;
// The least difference in lightness (0..255, as qGray weighs the channels)
// between a bar and the base it stands on: a dark palette's highlight is
// often little lighter than its base.
constexpr int kMinBarContrast = 24;

int lightness(const QColor& c) { return qGray(c.rgb()); }

QColor bar_colour(const QPalette& palette) {
    const QColor base = palette.color(QPalette::Base);
    const QColor highlight = palette.color(QPalette::Highlight);
    // Takes the weakest strength that stands out enough. A base of grey 40 under a highlight of
    // grey 100 gives 58, then 61, then 64, the first that is 24 away. The 1e-9 keeps the last
    // step, 0.6, from being lost to the rounding errors the additions pile up.
    for (double strength = kBarStrength; strength <= kStrongestBar + 1e-9; strength += 0.05) {
        const QColor bar = mixed(base, highlight, strength);
        if (std::abs(lightness(bar) - lightness(base)) >= kMinBarContrast) return bar;
    }
    // A highlight as light or dark as the base: a tint of the text, which
    // stands off the base in any usable palette.
    return mixed(base, palette.color(QPalette::Text), kBarStrength);
}

// The mark of a row that could not be read whole: a red disc with a white
// "!" at the name cell's right end, the same in light and dark palettes.
const QColor kMarkColour(200, 40, 20);

// Leaves 4 pixels above and below within the limits of 8 and 14: a row 20 high gets a mark of 12,
// one 30 high a mark of 14.
int mark_size(int row_height) { return std::max(8, std::min(row_height - 8, 14)); }

// A mark's square, `place` marks from the name cell's right end.
QRect mark_rect(const QRect& cell, int place) {
    // QRect::right() is the last pixel inside the cell, hence the + 1. In a cell 171 wide and 20
    // high that starts at 0, place 0 covers pixels 156 to 167 and leaves 3 free; place 1 starts 15
    // further left, at 141.
    const int size = mark_size(cell.height());
    return QRect(cell.right() - 3 - size + 1 - place * (size + 3), cell.center().y() - size / 2, size, size);
}

void paint_problem_mark(QPainter& painter, const QRect& cell, int place) {
    const int size = mark_size(cell.height());
    const QRect disc = mark_rect(cell, place);
    // The painter goes on to draw other cells, so pen, brush, font and antialiasing must be put
    // back by the restore() at the end.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kMarkColour);
    painter.drawEllipse(disc);
    QFont bold = painter.font();
    bold.setBold(true);
    bold.setPixelSize(std::max(6, size - 3));
    painter.setFont(bold);
    painter.setPen(Qt::white);
    painter.drawText(disc, Qt::AlignCenter, QStringLiteral("!"));
    painter.restore();
}

// The mark of a mount point's row: a small drive, a blue case whose front
// holds a slot and a light, which no palette turns into the problem mark.
const QColor kOtherFileSystemColour(40, 100, 190);

void paint_other_file_system_mark(QPainter& painter, const QRect& cell, int place) {
    // One pixel less above and below makes the case wider than it is high.
    const QRectF box = QRectF(mark_rect(cell, place)).adjusted(0, 1, 0, -1);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kOtherFileSystemColour);
    painter.drawRoundedRect(box, 2, 2);
    // The front of the drive: a lighter band low down, a slot and a light on it.
    const qreal band = box.height() * 0.4;
    painter.setBrush(QColor(120, 165, 230));
    painter.drawRect(QRectF(box.left() + 1.5, box.bottom() - band - 1, box.width() - 3, band));
    painter.setBrush(Qt::white);
    const qreal line = std::max<qreal>(1.0, band / 3);
    // The band runs from band + 1 above the box's bottom to 1 above it, so this is its middle, on
    // which both slot and light are centred.
    const qreal mid = box.bottom() - 1 - band / 2;
    painter.drawRect(QRectF(box.left() + 3, mid - line / 2, box.width() * 0.45, line));
    painter.drawEllipse(QPointF(box.right() - 3.5, mid), line * 0.9, line * 0.9);
    painter.restore();
}
}  // namespace

TStringGrid::TStringGrid(QWidget* parent) : QAbstractScrollArea(parent) {
    for (int col = 0; col < analysis::ResultGrid::ColCount; ++col) {
        const int listed = static_cast<int>(std::size(kInitialColWidths));
        // The first columns take the listed widths, any further ones the default.
        col_widths_.push_back(col < listed ? kInitialColWidths[col] : kDefaultColWidth);
    }
    // The Tab key passes the grid by; a click still gives it the arrow keys.
    setFocusPolicy(Qt::ClickFocus);
    // Columns beyond the right edge are cut off, not scrolled to; every x position below counts
    // from the viewport's left edge.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    verticalScrollBar()->setSingleStep(1);
    viewport()->setMouseTracking(true);  // for the sizing cursor over heading borders
    // Set before sync(), whose clamp_selection() reads both ends.
    anchor_ = current_ = QPoint(0, FixedRows());
    install_string_grid_accessibility();
    sync();
}

// Keeps just the pointer, so the grid must stay alive until another one or null is set. Clearing
// synced_ forces a full update even if the new grid has the same revision and row count as the old
// one.
void TStringGrid::set_grid(const analysis::ResultGrid* grid) {
    grid_ = grid;
    synced_ = false;
    sync();
}

void TStringGrid::sync() {
    const analysis::ResultGrid& grid = shown_grid();
    // Makes a call without changes cheap, so sync() can be called often.
    if (synced_ && grid.revision() == drawn_revision_ && grid.RowCount() == drawn_rows_) return;
    const bool rows_changed = !synced_ || grid.RowCount() != drawn_rows_;
    synced_ = true;
    drawn_revision_ = grid.revision();
    drawn_rows_ = grid.RowCount();
    // Changed cell contents need a repaint alone. Another row count also moves the scroll limit,
    // can leave the selection beyond the end, and makes the table that accessibility tools hold
    // out of date.
    if (rows_changed) {
        update_scroll_range();
        clamp_selection();
        if (QAccessible::isActive()) {
            QAccessibleTableModelChangeEvent event(this, QAccessibleTableModelChangeEvent::ModelReset);
            QAccessible::updateAccessibility(&event);
        }
    }
    viewport()->update();
}

// Without a grid the view still looks like a fresh one: titles row, totals
// row and three empty data rows, all blank.
const analysis::ResultGrid& TStringGrid::shown_grid() const {
    // Static, so that the reference handed out outlives the call.
    static const analysis::ResultGrid empty;
    return grid_ ? *grid_ : empty;
}

int TStringGrid::ColCount() const { return static_cast<int>(col_widths_.size()); }
int TStringGrid::RowCount() const { return shown_grid().RowCount(); }
int TStringGrid::FixedRows() const { return analysis::ResultGrid::FixedRows; }

int TStringGrid::col_width(int col) const { return col >= 0 && col < ColCount() ? col_widths_[col] : 0; }

// Widths have no part in the vertical scroll range, so a repaint is enough, unlike in
// set_row_height().
void TStringGrid::set_col_width(int col, int width) {
    if (col < 0 || col >= ColCount()) return;
    width = std::max(width, kMinColWidth);
    if (col_widths_[col] == width) return;
    col_widths_[col] = width;
    viewport()->update();
}

void TStringGrid::set_row_height(int height) {
    height = std::max(height, 1);
    if (row_height_ == height) return;
    row_height_ = height;
    update_scroll_range();  // fewer or more rows fit on screen
    viewport()->update();
}

int TStringGrid::top_row() const { return FixedRows() + verticalScrollBar()->value(); }

// The scroll bar limits the value to its range, so callers may ask for a row before the first or
// past the last possible top row.
void TStringGrid::set_top_row(int row) { verticalScrollBar()->setValue(row - FixedRows()); }

// Both corners belong to the range, whichever way it was drawn: an anchor at column 2, row 5 and a
// current cell at column 0, row 3 give columns 0 to 2 and rows 3 to 5. A single cell is a range of
// 1 by 1.
QRect TStringGrid::selection() const {
    return QRect(QPoint(std::min(anchor_.x(), current_.x()), std::min(anchor_.y(), current_.y())),
                 QPoint(std::max(anchor_.x(), current_.x()), std::max(anchor_.y(), current_.y())));
}

// Empty for a cell outside the grid or scrolled off above the data area. A row below the viewport
// still gets its rectangle, beyond the lower edge.
QRect TStringGrid::cell_rect(int col, int row) const {
    if (col < 0 || col >= ColCount() || row < 0 || row >= RowCount()) return QRect();
    int top;
    if (row < FixedRows()) {
        top = row * row_pitch();
    } else {
        if (row < top_row()) return QRect();
        top = data_top() + (row - top_row()) * row_pitch();
    }
    return QRect(col_left(col), top, col_width(col), row_height_);
}

QString TStringGrid::cell_text(int col, int row) const {
    if (col < 0 || col >= ColCount() || row < 0) return QString();
    return display_text(shown_grid().Cell(col, row));
}

// Tabs separate the cells and a line feed ends each row, the last one too. Without data rows the
// selection still stands on row FixedRows(), which the test against RowCount() leaves out.
QString TStringGrid::selected_text() const {
    const QRect range = selection();
    QString out;
    for (int row = range.top(); row <= range.bottom() && row < RowCount(); ++row) {
        for (int col = range.left(); col <= range.right(); ++col) {
            if (col > range.left()) out += QLatin1Char('\t');
            // Escaped as the report's table writes names: a tab or a line break
            // would split the line, and pasted into a terminal, what follows a
            // line feed would run.
            if (col >= 0 && col < ColCount() && row >= 0)
                out += display_text(analysis::terminal_text(shown_grid().Cell(col, row)));
        }
        out += QLatin1Char('\n');
    }
    return out;
}

void TStringGrid::select_all() {
    if (RowCount() <= FixedRows()) return;
    // The current cell goes to the first data cell and the anchor to the last, so the view scrolls
    // to the top and not to the end. A following Shift+arrow then moves the upper left corner.
    move_current(QPoint(0, FixedRows()), false);
    anchor_ = QPoint(ColCount() - 1, RowCount() - 1);
    viewport()->update();
}

QString TStringGrid::row_tool_tip(int row) const { return row_summary(shown_grid(), row); }

bool TStringGrid::row_other_file_system(int row) const {
    const analysis::ResultGrid& grid = shown_grid();
    if (row < analysis::kFirstDataRow || row >= grid.RowCount()) return false;
    const analysis::RowInfo& info = grid.info(row);
    return info.kind == analysis::RowKind::Subdirectory && info.other_file_system;
}

bool TStringGrid::row_marked(int row) const {
    const analysis::ResultGrid& grid = shown_grid();
    if (row < analysis::kTotalsRow || row >= grid.RowCount()) return false;
    if (row != analysis::kTotalsRow) return grid.info(row).problem_count() > 0;
    // The totals row answers for the whole grid, and painting asks on each pass, so the answer is
    // kept and worked out again when the revision differs. The title row was turned away above;
    // data rows use their own count.
    if (problems_revision_ != grid.revision()) {
        problems_revision_ = grid.revision();
        any_problem_ = row_problems(grid, analysis::kTotalsRow).count > 0;
    }
    return any_problem_;
}

// Also takes ColCount(), which gives the table's right edge, the last line included. Column 2
// starts at the first two widths plus two lines.
int TStringGrid::col_left(int col) const {
    int x = 0;
    for (int c = 0; c < col; ++c) x += col_widths_[c] + kLineWidth;
    return x;
}

// Data rows wholly on screen; at least one, so paging always moves.
int TStringGrid::visible_data_rows() const {
    // The line under the last row need not fit for the row to count as whole, so its width is
    // added to the room.
    const int room = viewport()->height() - data_top() + kLineWidth;
    return std::max(1, room / row_pitch());
}

// Last data row at least partly on screen.
int TStringGrid::last_data_row() const {
    const int room = viewport()->height() - data_top();
    // Rounds up to take in a row that is cut off: a room of 50 with a pitch of 20 gives 3 rows.
    // Without any room the result is the row before top_row(), so the paint loop has nothing to
    // do.
    const int partly = room <= 0 ? 0 : (room + row_pitch() - 1) / row_pitch();
    return std::min(RowCount() - 1, top_row() + partly - 1);
}

// The line to the right of a column counts as part of it. An x beyond the last column gives -1.
int TStringGrid::col_at(int x) const {
    int left = 0;
    for (int col = 0; col < ColCount(); ++col) {
        left += col_widths_[col] + kLineWidth;
        if (x < left) return col;
    }
    return -1;
}

// The nearest data cell for a position anywhere, also outside the viewport, as a drag needs it;
// data_row_at() is the strict counterpart.
QPoint TStringGrid::data_cell_at(const QPoint& pos) const {
    int col = pos.x() < 0 ? 0 : col_at(pos.x());
    if (col < 0) col = ColCount() - 1;
    int row = pos.y() < data_top() ? top_row() : top_row() + (pos.y() - data_top()) / row_pitch();
    // The inner max() matters for a grid without data rows: last_data_row() then lies before
    // FixedRows(), and std::clamp() must not get an upper bound below the lower one.
    row = std::clamp(row, FixedRows(), std::max(FixedRows(), last_data_row()));
    return QPoint(col, row);
}

// Gives the column whose right border is near enough to be dragged, or -1. Borders can be gripped
// in the heading rows alone, so that a press on a data row is free to select.
int TStringGrid::sizing_border_at(const QPoint& pos) const {
    if (pos.y() < 0 || pos.y() >= data_top()) return -1;
    int best = -1;
    int best_distance = kSizingSlack + 1;
    int left = 0;
    for (int col = 0; col < ColCount(); ++col) {
        const int border = left + col_widths_[col];
        const int distance = std::abs(pos.x() - border);
        if (distance <= best_distance) {  // ties go right, so a shrunken column stays reachable
            best = col;
            best_distance = distance;
        }
        left = border + kLineWidth;
    }
    // A border one pixel beyond the slack can still have become the best one in the loop; this
    // test turns it down.
    return best_distance <= kSizingSlack ? best : -1;
}

// Must run whenever the row count, the row height or the viewport's height changes. With 10 data
// rows and 4 visible the value goes from 0 to 6, so the last row stops at the bottom.
void TStringGrid::update_scroll_range() {
    const int data_rows = RowCount() - FixedRows();
    const int visible = visible_data_rows();
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(visible);
    bar->setRange(0, std::max(0, data_rows - visible));
}

// Columns need no such care, as their number is settled in the constructor. Without data rows both
// ends rest on FixedRows().
void TStringGrid::clamp_selection() {
    const int last = std::max(FixedRows(), RowCount() - 1);
    anchor_.setY(std::min(anchor_.y(), last));
    current_.setY(std::min(current_.y(), last));
}

// Scrolls no further than needed. With 4 rows visible from row 2 on, row 7 makes row 4 the top
// one, and rows 4 to 7 show.
void TStringGrid::scroll_to_row(int row) {
    if (row < top_row()) set_top_row(row);
    else if (row >= top_row() + visible_data_rows()) set_top_row(row - visible_data_rows() + 1);
}

// Callers may pass a cell outside the grid; it is brought back to the nearest data cell. With
// extend the anchor stays, and the selection spans from it to the new cell.
void TStringGrid::move_current(QPoint cell, bool extend) {
    cell.setX(std::clamp(cell.x(), 0, ColCount() - 1));
    cell.setY(std::clamp(cell.y(), FixedRows(), std::max(FixedRows(), RowCount() - 1)));
    const bool moved = cell != current_;
    current_ = cell;
    if (!extend) anchor_ = cell;
    scroll_to_row(cell.y());
    viewport()->update();
    // A click on the current cell can still shrink a larger selection to it, so the repaint comes
    // before this test; listeners hear of a changed current cell alone.
    if (!moved) return;
    notify_current_cell();
    emit current_cell_changed();
}

void TStringGrid::notify_current_cell() {
    // Tools follow what is reported as focused, so a move while the focus is elsewhere stays
    // unreported.
    if (hasFocus()) string_grid_focus_moved(this);
}

void TStringGrid::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    update_scroll_range();
}

void TStringGrid::scrollContentsBy(int, int) {
    // The heading rows stay put, so the pixels cannot simply be shifted.
    viewport()->update();
}

// The current cell's focus frame comes and goes with the focus.
void TStringGrid::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
    // After the grid's own focus news, so that tools end up on the cell.
    QTimer::singleShot(0, this, &TStringGrid::notify_current_cell);
}

void TStringGrid::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

void TStringGrid::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    const int width = viewport()->width();
    const int height = viewport()->height();
    // The horizontal lines end with the last column if the viewport is wider than the table.
    const int right = std::min(width, col_left(ColCount()));

    const analysis::RowInfo& totals = shown_grid().totals();
    // While the totals are not known there is nothing to take a share of; -1 makes paint_cell()
    // leave out the bars.
    const std::int64_t total_kb = totals.totals_known() ? totals.kb : -1;
    auto paint_row = [&](int row, int top) {
        for (int col = 0, left = 0; col < ColCount() && left < width; ++col) {
            paint_cell(painter, col, row, QRect(left, top, col_widths_[col], row_height_), total_kb);
            left += col_widths_[col] + kLineWidth;
        }
    };
    // One line under each row and one after each column, in the gaps that paint_row() leaves
    // between the cells.
    auto paint_lines = [&](int top, int bottom, const QColor& color) {
        for (int y = top + row_height_; y < bottom; y += row_pitch()) painter.fillRect(0, y, right, kLineWidth, color);
        for (int col = 0, x = 0; col < ColCount() && x < width; ++col) {
            x += col_widths_[col];
            painter.fillRect(x, top, kLineWidth, bottom - top, color);
            x += kLineWidth;
        }
    };

    const int fixed = std::min(FixedRows(), RowCount());
    for (int row = 0; row < fixed; ++row) paint_row(row, row * row_pitch());
    paint_lines(0, fixed * row_pitch(), palette().color(QPalette::Dark));

    const int last = last_data_row();
    const int top = data_top();
    const int first = top_row();
    for (int row = first; row <= last; ++row) paint_row(row, top + (row - first) * row_pitch());
    // Ends the column lines at the last row if the table is short, and at the viewport's edge if
    // the last row is cut off. Without data rows this equals top, and no line is drawn.
    const int data_bottom = std::min(height, top + (last - first + 1) * row_pitch());
    if (data_bottom > top) paint_lines(top, data_bottom, palette().color(QPalette::Midlight));
}

// What comes later lies on top: highlight, size bar, text, marks, focus frame.
void TStringGrid::paint_cell(QPainter& painter, int col, int row, const QRect& rect, std::int64_t total_kb) const {
    const QString text = cell_text(col, row);
    const bool marked = col == 0 && row_marked(row);
    const bool other_file_system = col == 0 && row_other_file_system(row);
    // Each mark takes its size plus 3 pixels off the text's width: two marks in a row 20 high take
    // 30.
    const int marks = (marked ? 1 : 0) + (other_file_system ? 1 : 0);
    // A marked name stops short of its marks.
    const QRect text_rect = rect.adjusted(kTextIndent, 0, -kTextIndent - marks * (mark_size(rect.height()) + 3), 0);
    auto paint_marks = [&] {
        if (marked) paint_problem_mark(painter, rect, 0);
        // Takes the second place when the problem mark holds the first, so that they do not
        // overlap.
        if (other_file_system) paint_other_file_system_mark(painter, rect, marked ? 1 : 0);
    };
    const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;

    // Heading rows, the totals row among them, are drawn as header sections and return early, so
    // they get no highlight, bar or focus frame.
    if (row < FixedRows()) {
        QStyleOptionHeader option;
        option.initFrom(this);
        option.rect = rect;
        option.section = col;
        option.orientation = Qt::Horizontal;
        option.position = QStyleOptionHeader::Middle;
        option.state |= QStyle::State_Raised | QStyle::State_Horizontal;
        style()->drawControl(QStyle::CE_HeaderSection, &option, &painter, this);
        painter.setPen(palette().color(QPalette::ButtonText));
        painter.drawText(text_rect, flags, text);
        paint_marks();
        return;
    }

    const bool selected = selection().contains(col, row);
    if (selected) painter.fillRect(rect, palette().color(QPalette::Highlight));
    if (col == 1 && total_kb > 0) {
        const std::int64_t kb = shown_grid().info(row).kb;
        if (kb > 0) {
            // The limit of 1.0 keeps the bar inside its cell should a row's KB exceed the total.
            // In a cell 123 wide, 250 of 1000 KB give 30.75, rounded to 31 pixels.
            const double share = std::min(1.0, static_cast<double>(kb) / static_cast<double>(total_kb));
            const int bar_width = static_cast<int>(rect.width() * share + 0.5);
            const QColor highlight = palette().color(QPalette::Highlight);
            // On a selected row the bar stands on the highlight, not on the base, so it is tinted
            // towards the highlighted text instead.
            const QColor bar = selected ? mixed(highlight, palette().color(QPalette::HighlightedText), kBarStrength)
                                        : bar_colour(palette());
            painter.fillRect(QRect(rect.left(), rect.top() + 2, bar_width, rect.height() - 4), bar);
        }
    }
    const QColor ink = palette().color(selected ? QPalette::HighlightedText : QPalette::Text);
    painter.setPen(ink);
    painter.drawText(text_rect, flags, text);
    paint_marks();

    // A dotted frame, as a style's own focus frame can vanish on the highlight.
    if (hasFocus() && current_ == QPoint(col, row)) {
        painter.setPen(QPen(ink, 1, Qt::DotLine));
        // drawRect() with a pen of one pixel covers one pixel more than the rectangle's width and
        // height; the -2 makes up for it, so the frame lies one pixel inside the cell on each
        // side.
        painter.drawRect(rect.adjusted(1, 1, -2, -2));
    }
}

void TStringGrid::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
    const QPoint pos = event->position().toPoint();
    // A press on the headings starts sizing if a border is near and leaves the selection alone;
    // otherwise sizing_col_ becomes -1.
    if (pos.y() < data_top()) {
        sizing_col_ = sizing_border_at(pos);
        return;
    }
    const int row = data_row_at(pos);
    if (row < 0) return;
    // data_row_at() has already turned away positions right of the last column, so col_at() gives
    // a real column here.
    move_current(QPoint(col_at(pos.x()), row), event->modifiers().testFlag(Qt::ShiftModifier));
    selecting_ = true;
}

void TStringGrid::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (sizing_col_ >= 0) {
        // The border follows the pointer: with the column's left edge at 172 and the pointer at
        // 250 the width becomes 78. Positions left of the column end at the least width.
        set_col_width(sizing_col_, pos.x() - col_left(sizing_col_));
        return;
    }
    if (selecting_) {
        // Dragging past the top or bottom of the data area pulls more rows in.
        if (pos.y() < data_top() && top_row() > FixedRows()) set_top_row(top_row() - 1);
        else if (pos.y() >= viewport()->height()) set_top_row(top_row() + 1);
        // Looked up after the scrolling, so that the selection takes in the row just pulled into
        // view. Each move event scrolls by one row.
        QPoint cell = data_cell_at(pos);
        if (pos.y() >= viewport()->height()) cell.setY(last_data_row());
        move_current(cell, true);
        return;
    }
    if (sizing_border_at(pos) >= 0) viewport()->setCursor(Qt::SplitHCursor);
    else viewport()->unsetCursor();
}

void TStringGrid::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mouseReleaseEvent(event);
    // Ends both kinds of drag, as the release does not tell which one was under way.
    sizing_col_ = -1;
    selecting_ = false;
}

// Gives -1 for the headings, for the space right of the last column and for the space below the
// last row. A result of 0 or more therefore also means that col_at() finds a column at this
// position.
int TStringGrid::data_row_at(const QPoint& pos) const {
    if (pos.y() < data_top() || col_at(pos.x()) < 0) return -1;
    const int row = top_row() + (pos.y() - data_top()) / row_pitch();
    return row < RowCount() ? row : -1;
}

void TStringGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mouseDoubleClickEvent(event);
    const int row = data_row_at(event->position().toPoint());
    if (row >= 0) emit row_opened(row);
}

bool TStringGrid::viewportEvent(QEvent* event) {
    if (event->type() != QEvent::ToolTip) return QAbstractScrollArea::viewportEvent(event);
    auto* help = static_cast<QHelpEvent*>(event);
    const QPoint pos = help->pos();
    int row = data_row_at(pos);
    // The totals row does not scroll and data_row_at() gives -1 for it, so its place, one pitch
    // below the top, is tested here. The titles row gets no tip.
    const bool on_totals = pos.y() >= row_pitch() && pos.y() < row_pitch() + row_height_ && col_at(pos.x()) >= 0;
    if (on_totals) row = 1;
    const QString tip = row >= 1 ? row_tool_tip(row) : QString();
    if (tip.isEmpty()) {
        QToolTip::hideText();
        // Qt's way to say that there is no tip here, while returning true keeps the base class
        // from handling the event.
        event->ignore();
        return true;
    }
    QRect around = cell_rect(0, row);
    // The area is the whole row, so the tip stays while the pointer moves along it and goes when
    // the pointer leaves it.
    around.setRight(col_left(ColCount()));
    QToolTip::showText(help->globalPos(), tip, viewport(), around);
    return true;
}

void TStringGrid::request_menu_at_current_cell() {
    emit row_menu_requested(current_.y(), viewport()->mapToGlobal(cell_rect(current_.x(), current_.y()).center()));
}

void TStringGrid::contextMenuEvent(QContextMenuEvent* event) {
    // Starts from the current cell, which is right for a menu asked for by key; a mouse replaces
    // both row and position below.
    int row = current_.y();
    QPoint at = viewport()->mapToGlobal(cell_rect(current_.x(), row).center());
    if (event->reason() == QContextMenuEvent::Mouse) {
        const QPoint pos = event->pos();  // a mouse's menu event comes through the viewport
        row = data_row_at(pos);
        if (row < 0) return;
        const QPoint cell(col_at(pos.x()), row);
        // A click inside the selection keeps it, so that the menu can be opened on several rows;
        // one outside selects the cell under the pointer first.
        if (!selection().contains(cell)) move_current(cell, false);
        at = event->globalPos();
    }
    emit row_menu_requested(row, at);
}

void TStringGrid::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        QGuiApplication::clipboard()->setText(selected_text());
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        select_all();
        return;
    }
    // Qt marks keys of the number pad with a modifier of their own; without it their Delete key
    // counts as pressed alone, like the other one.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: emit row_opened(current_.y()); return;
    case Qt::Key_Backspace: emit up_requested(); return;
    case Qt::Key_Delete:
        // With a modifier held the key does nothing, and the return keeps it from going further.
        if (modifiers == Qt::NoModifier) emit delete_requested(current_.y());
        return;
    case Qt::Key_Menu: request_menu_at_current_cell(); return;
    case Qt::Key_F10:
        if (modifiers == Qt::ShiftModifier) {
            request_menu_at_current_cell();
            return;
        }
        break;
    default: break;
    }
    const bool extend = event->modifiers().testFlag(Qt::ShiftModifier);
    const bool ctrl = event->modifiers().testFlag(Qt::ControlModifier);
    // The steps below may lead outside the grid, as move_current() clamps them: Page Up from row 3
    // with 10 rows visible asks for row -7 and ends on the first data row. Left and Right stop at
    // the outer columns and do not wrap.
    QPoint cell = current_;
    switch (event->key()) {
    case Qt::Key_Up: cell.ry() -= 1; break;
    case Qt::Key_Down: cell.ry() += 1; break;
    case Qt::Key_Left: cell.rx() -= 1; break;
    case Qt::Key_Right: cell.rx() += 1; break;
    case Qt::Key_PageUp: cell.ry() -= visible_data_rows(); break;
    case Qt::Key_PageDown: cell.ry() += visible_data_rows(); break;
    case Qt::Key_Home:
        cell.setX(0);
        // Home and End alone stay in their row; Ctrl also takes them to the first or last data
        // row.
        if (ctrl) cell.setY(FixedRows());
        break;
    case Qt::Key_End:
        cell.setX(ColCount() - 1);
        if (ctrl) cell.setY(RowCount() - 1);
        break;
    default: return QAbstractScrollArea::keyPressEvent(event);
    }
    move_current(cell, extend);
}

}  // namespace app
