#include "string_grid.h"

#include "analysis/result_grid.h"
#include "string_grid_accessible.h"

#include <QAccessible>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace {
constexpr int kTextIndent = 2;
constexpr int kMinColWidth = 4;  // narrower and the border could no longer be told apart
constexpr int kDefaultColWidth = 143;
constexpr int kInitialColWidths[] = {171, 123, 91};

// Without a grid the view still looks like a fresh one: titles row, totals
// row and three empty data rows, all blank.
const ResultGrid& EmptyGrid() {
    static const ResultGrid empty;
    return empty;
}

// The KB of a size cell ("1234 KB"), or -1 for any other text ("??",
// "*** Aborted !!", empty), so that only counted rows get a bar.
std::int64_t Kb_Of(const std::string& text) {
    constexpr std::string_view unit = " KB";
    if (text.size() <= unit.size() || text.compare(text.size() - unit.size(), unit.size(), unit) != 0) return -1;
    std::int64_t kb = 0;
    for (std::size_t i = 0; i + unit.size() < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return -1;
        if (kb > (INT64_MAX - 9) / 10) return INT64_MAX;
        kb = kb * 10 + (c - '0');
    }
    return kb;
}

QColor Mixed(const QColor& a, const QColor& b, double share_of_b) {
    auto mix = [&](int x, int y) { return static_cast<int>(x + (y - x) * share_of_b + 0.5); };
    return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()));
}

// How much of the highlight colour a bar takes: enough to be seen at a
// glance, little enough that the text on it stays easy to read.
constexpr double kBarStrength = 0.3;
}  // namespace

TStringGrid::TStringGrid(QWidget* parent) : QAbstractScrollArea(parent) {
    for (int col = 0; col < ResultGrid::ColCount; ++col) {
        const int listed = static_cast<int>(std::size(kInitialColWidths));
        col_widths_.push_back(col < listed ? kInitialColWidths[col] : kDefaultColWidth);
    }
    // The Tab key passes the grid by; a click still gives it the arrow keys.
    setFocusPolicy(Qt::ClickFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    verticalScrollBar()->setSingleStep(1);
    viewport()->setMouseTracking(true);  // for the sizing cursor over heading borders
    anchor_ = current_ = QPoint(0, FixedRows());
    Install_String_Grid_Accessibility();
    Sync();
}

void TStringGrid::SetGrid(const ResultGrid* grid) {
    grid_ = grid;
    synced_ = false;
    Sync();
}

void TStringGrid::Sync() {
    const ResultGrid& grid = grid_ ? *grid_ : EmptyGrid();
    if (synced_ && grid.Revision() == drawn_revision_ && grid.RowCount() == drawn_rows_) return;
    const bool rows_changed = !synced_ || grid.RowCount() != drawn_rows_;
    synced_ = true;
    drawn_revision_ = grid.Revision();
    drawn_rows_ = grid.RowCount();
    if (rows_changed) {
        UpdateScrollRange();
        ClampSelection();
        if (QAccessible::isActive()) {
            QAccessibleTableModelChangeEvent event(this, QAccessibleTableModelChangeEvent::ModelReset);
            QAccessible::updateAccessibility(&event);
        }
    }
    viewport()->update();
}

int TStringGrid::ColCount() const { return static_cast<int>(col_widths_.size()); }
int TStringGrid::RowCount() const { return grid_ ? grid_->RowCount() : EmptyGrid().RowCount(); }
int TStringGrid::FixedRows() const { return ResultGrid::FixedRows; }

int TStringGrid::ColWidth(int col) const {
    return col >= 0 && col < ColCount() ? col_widths_[col] : 0;
}

void TStringGrid::SetColWidth(int col, int width) {
    if (col < 0 || col >= ColCount()) return;
    width = std::max(width, kMinColWidth);
    if (col_widths_[col] == width) return;
    col_widths_[col] = width;
    viewport()->update();
}

int TStringGrid::TopRow() const { return FixedRows() + verticalScrollBar()->value(); }

void TStringGrid::SetTopRow(int row) { verticalScrollBar()->setValue(row - FixedRows()); }

QRect TStringGrid::Selection() const {
    return QRect(QPoint(std::min(anchor_.x(), current_.x()), std::min(anchor_.y(), current_.y())),
                 QPoint(std::max(anchor_.x(), current_.x()), std::max(anchor_.y(), current_.y())));
}

QRect TStringGrid::CellRect(int col, int row) const {
    if (col < 0 || col >= ColCount() || row < 0 || row >= RowCount()) return QRect();
    int top;
    if (row < FixedRows()) {
        top = row * RowPitch();
    } else {
        if (row < TopRow()) return QRect();
        top = DataTop() + (row - TopRow()) * RowPitch();
    }
    return QRect(ColLeft(col), top, ColWidth(col), row_height_);
}

QString TStringGrid::CellText(int col, int row) const {
    if (col < 0 || col >= ColCount() || row < 0) return QString();
    const ResultGrid& grid = grid_ ? *grid_ : EmptyGrid();
    const std::string& text = grid.Cell(col, row);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString TStringGrid::SelectedText() const {
    const QRect range = Selection();
    QString out;
    for (int row = range.top(); row <= range.bottom() && row < RowCount(); ++row) {
        for (int col = range.left(); col <= range.right(); ++col) {
            if (col > range.left()) out += QLatin1Char('\t');
            // A name may hold a tab or a line break; either would split the line.
            QString text = CellText(col, row);
            for (QChar& c : text)
                if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r')) c = QLatin1Char(' ');
            out += text;
        }
        out += QLatin1Char('\n');
    }
    return out;
}

int TStringGrid::ColLeft(int col) const {
    int x = 0;
    for (int c = 0; c < col; ++c) x += col_widths_[c] + kLineWidth;
    return x;
}

// Data rows wholly on screen; at least one, so paging always moves.
int TStringGrid::VisibleDataRows() const {
    const int room = viewport()->height() - DataTop() + kLineWidth;
    return std::max(1, room / RowPitch());
}

int TStringGrid::FirstDataRow() const { return TopRow(); }

// Last data row at least partly on screen.
int TStringGrid::LastDataRow() const {
    const int room = viewport()->height() - DataTop();
    const int partly = room <= 0 ? 0 : (room + RowPitch() - 1) / RowPitch();
    return std::min(RowCount() - 1, TopRow() + partly - 1);
}

int TStringGrid::ColAt(int x) const {
    int left = 0;
    for (int col = 0; col < ColCount(); ++col) {
        left += col_widths_[col] + kLineWidth;
        if (x < left) return col;
    }
    return -1;
}

QPoint TStringGrid::DataCellAt(const QPoint& pos) const {
    int col = pos.x() < 0 ? 0 : ColAt(pos.x());
    if (col < 0) col = ColCount() - 1;
    int row = pos.y() < DataTop() ? TopRow() : TopRow() + (pos.y() - DataTop()) / RowPitch();
    row = std::clamp(row, FixedRows(), std::max(FixedRows(), LastDataRow()));
    return QPoint(col, row);
}

int TStringGrid::SizingBorderAt(const QPoint& pos) const {
    if (pos.y() < 0 || pos.y() >= DataTop()) return -1;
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
    return best_distance <= kSizingSlack ? best : -1;
}

void TStringGrid::UpdateScrollRange() {
    const int data_rows = RowCount() - FixedRows();
    const int visible = VisibleDataRows();
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(visible);
    bar->setRange(0, std::max(0, data_rows - visible));
}

void TStringGrid::ClampSelection() {
    const int last = std::max(FixedRows(), RowCount() - 1);
    anchor_.setY(std::min(anchor_.y(), last));
    current_.setY(std::min(current_.y(), last));
}

void TStringGrid::ScrollToRow(int row) {
    if (row < TopRow())
        SetTopRow(row);
    else if (row >= TopRow() + VisibleDataRows())
        SetTopRow(row - VisibleDataRows() + 1);
}

void TStringGrid::MoveCurrent(QPoint cell, bool extend) {
    cell.setX(std::clamp(cell.x(), 0, ColCount() - 1));
    cell.setY(std::clamp(cell.y(), FixedRows(), std::max(FixedRows(), RowCount() - 1)));
    const bool moved = cell != current_;
    current_ = cell;
    if (!extend) anchor_ = cell;
    ScrollToRow(cell.y());
    viewport()->update();
    if (moved) NotifyCurrentCell();
}

void TStringGrid::NotifyCurrentCell() {
    if (hasFocus()) String_Grid_Focus_Moved(this);
}

void TStringGrid::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollRange();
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
    QTimer::singleShot(0, this, &TStringGrid::NotifyCurrentCell);
}

void TStringGrid::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

void TStringGrid::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    const int width = viewport()->width();
    const int height = viewport()->height();
    const int right = std::min(width, ColLeft(ColCount()));

    const ResultGrid& grid = grid_ ? *grid_ : EmptyGrid();
    const std::int64_t total_kb = Kb_Of(grid.Cell(1, 1));
    auto paint_row = [&](int row, int top) {
        for (int col = 0, left = 0; col < ColCount() && left < width; ++col) {
            PaintCell(painter, col, row, QRect(left, top, col_widths_[col], row_height_), total_kb);
            left += col_widths_[col] + kLineWidth;
        }
    };
    auto paint_lines = [&](int top, int bottom, const QColor& color) {
        for (int y = top + row_height_; y < bottom; y += RowPitch())
            painter.fillRect(0, y, right, kLineWidth, color);
        for (int col = 0, x = 0; col < ColCount() && x < width; ++col) {
            x += col_widths_[col];
            painter.fillRect(x, top, kLineWidth, bottom - top, color);
            x += kLineWidth;
        }
    };

    const int fixed = std::min(FixedRows(), RowCount());
    for (int row = 0; row < fixed; ++row) paint_row(row, row * RowPitch());
    paint_lines(0, fixed * RowPitch(), palette().color(QPalette::Dark));

    const int last = LastDataRow();
    const int data_top = DataTop();
    for (int row = FirstDataRow(); row <= last; ++row)
        paint_row(row, data_top + (row - FirstDataRow()) * RowPitch());
    const int data_bottom = std::min(height, data_top + (last - FirstDataRow() + 1) * RowPitch());
    if (data_bottom > data_top) paint_lines(data_top, data_bottom, palette().color(QPalette::Midlight));
}

void TStringGrid::PaintCell(QPainter& painter, int col, int row, const QRect& rect, std::int64_t total_kb) const {
    const ResultGrid& grid = grid_ ? *grid_ : EmptyGrid();
    const QString text = CellText(col, row);
    const QRect text_rect = rect.adjusted(kTextIndent, 0, -kTextIndent, 0);
    const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;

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
        return;
    }

    const bool selected = Selection().contains(col, row);
    if (selected) painter.fillRect(rect, palette().color(QPalette::Highlight));
    if (col == 1 && total_kb > 0) {
        const std::int64_t kb = Kb_Of(grid.Cell(col, row));
        if (kb > 0) {
            const double share = std::min(1.0, static_cast<double>(kb) / static_cast<double>(total_kb));
            const int bar_width = static_cast<int>(rect.width() * share + 0.5);
            const QColor highlight = palette().color(QPalette::Highlight);
            const QColor bar = selected ? Mixed(highlight, palette().color(QPalette::HighlightedText), kBarStrength)
                                        : Mixed(palette().color(QPalette::Base), highlight, kBarStrength);
            painter.fillRect(QRect(rect.left(), rect.top() + 2, bar_width, rect.height() - 4), bar);
        }
    }
    const QColor ink = palette().color(selected ? QPalette::HighlightedText : QPalette::Text);
    painter.setPen(ink);
    painter.drawText(text_rect, flags, text);

    // A dotted frame, as a style's own focus frame can vanish on the highlight.
    if (hasFocus() && current_ == QPoint(col, row)) {
        painter.setPen(QPen(ink, 1, Qt::DotLine));
        painter.drawRect(rect.adjusted(1, 1, -2, -2));
    }
}

void TStringGrid::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
    const QPoint pos = event->position().toPoint();
    if (pos.y() < DataTop()) {
        sizing_col_ = SizingBorderAt(pos);
        return;
    }
    const int col = ColAt(pos.x());
    const int row = TopRow() + (pos.y() - DataTop()) / RowPitch();
    if (col < 0 || row >= RowCount()) return;
    MoveCurrent(QPoint(col, row), event->modifiers().testFlag(Qt::ShiftModifier));
    selecting_ = true;
}

void TStringGrid::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (sizing_col_ >= 0) {
        SetColWidth(sizing_col_, pos.x() - ColLeft(sizing_col_));
        return;
    }
    if (selecting_) {
        // Dragging past the top or bottom of the data area pulls more rows in.
        if (pos.y() < DataTop() && TopRow() > FixedRows())
            SetTopRow(TopRow() - 1);
        else if (pos.y() >= viewport()->height())
            SetTopRow(TopRow() + 1);
        QPoint cell = DataCellAt(pos);
        if (pos.y() >= viewport()->height()) cell.setY(LastDataRow());
        MoveCurrent(cell, true);
        return;
    }
    if (SizingBorderAt(pos) >= 0)
        viewport()->setCursor(Qt::SplitHCursor);
    else
        viewport()->unsetCursor();
}

void TStringGrid::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mouseReleaseEvent(event);
    sizing_col_ = -1;
    selecting_ = false;
}

int TStringGrid::DataRowAt(const QPoint& pos) const {
    if (pos.y() < DataTop() || ColAt(pos.x()) < 0) return -1;
    const int row = TopRow() + (pos.y() - DataTop()) / RowPitch();
    return row < RowCount() ? row : -1;
}

void TStringGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mouseDoubleClickEvent(event);
    const int row = DataRowAt(event->position().toPoint());
    if (row >= 0) emit RowOpened(row);
}

void TStringGrid::contextMenuEvent(QContextMenuEvent* event) {
    int row = current_.y();
    QPoint at = viewport()->mapToGlobal(CellRect(current_.x(), row).center());
    if (event->reason() == QContextMenuEvent::Mouse) {
        const QPoint pos = event->pos();  // a mouse's menu event comes through the viewport
        row = DataRowAt(pos);
        if (row < 0) return;
        const QPoint cell(ColAt(pos.x()), row);
        if (!Selection().contains(cell)) MoveCurrent(cell, false);
        at = event->globalPos();
    }
    emit RowMenuRequested(row, at);
}

void TStringGrid::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        QGuiApplication::clipboard()->setText(SelectedText());
        return;
    }
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        emit RowOpened(current_.y());
        return;
    case Qt::Key_Backspace:
        emit UpRequested();
        return;
    default: break;
    }
    const bool extend = event->modifiers().testFlag(Qt::ShiftModifier);
    const bool ctrl = event->modifiers().testFlag(Qt::ControlModifier);
    QPoint cell = current_;
    switch (event->key()) {
    case Qt::Key_Up: cell.ry() -= 1; break;
    case Qt::Key_Down: cell.ry() += 1; break;
    case Qt::Key_Left: cell.rx() -= 1; break;
    case Qt::Key_Right: cell.rx() += 1; break;
    case Qt::Key_PageUp: cell.ry() -= VisibleDataRows(); break;
    case Qt::Key_PageDown: cell.ry() += VisibleDataRows(); break;
    case Qt::Key_Home:
        cell.setX(0);
        if (ctrl) cell.setY(FixedRows());
        break;
    case Qt::Key_End:
        cell.setX(ColCount() - 1);
        if (ctrl) cell.setY(RowCount() - 1);
        break;
    default: return QAbstractScrollArea::keyPressEvent(event);
    }
    MoveCurrent(cell, extend);
}
