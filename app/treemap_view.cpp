/*
 * Draws a directory tree as nested rectangles and answers which directory lies under the mouse.
 * Work is cached in two stages: treemap_layout() computes the cells when first needed, and
 * paintEvent() renders them once into a pixmap. Whatever changes the source, size, font or palette
 * goes through invalidate(), which drops both stages; a highlight is painted over the pixmap and
 * drops neither. Mouse and tool tip handlers look points up in the same layout that was painted.
 */
#include "app/treemap_view.h"

#include <QEvent>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QToolTip>

#include <algorithm>
#include <cmath>

#include "app/qt_bytes.h"
#include "analysis/text_util.h"
#include "app/row_summary.h"

namespace app {

namespace {

// In the layout's units, which are the widget's logical pixels because the layout is given width()
// and height().
constexpr double kPadding = 2;
constexpr double kMinSide = 2;

double relative_luminance(const QColor& colour) {
    // Undoes the sRGB curve before weighting, with a straight piece near black. The weights add up
    // to 1, so white gives 1 and black 0.
    const auto channel = [](float c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

// Depth 0, 1, 2, ... 5, 4, ... 1, 0, 1, ...: neighbours always differ, and
// the deepest are no darker than the sixth level.
int shade_step(int depth) {
    // Depth 7 gives 3 and depth 12 gives 2. The period of ten is also what paint_map() sizes its
    // colour table by.
    const int phase = depth % 10;
    return phase <= 5 ? phase : 10 - phase;
}

}  // namespace

double contrast_ratio(const QColor& a, const QColor& b) {
    const double la = relative_luminance(a), lb = relative_luminance(b);
    // The order of the arguments does not matter. White on black is 1.05 / 0.05 = 21, equal
    // colours give 1, and the added 0.05 keeps black from dividing by zero.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TreemapColors treemap_colors(const QPalette& palette, int depth, bool own_files) {
    const QColor base = palette.color(QPalette::Base);
    const QColor text = palette.color(QPalette::Text);
    const bool dark = base.lightnessF() < 0.5;
    const QColor accent = palette.color(QPalette::Highlight);
    // Qt reports a hue of -1 for a grey accent, which has none; a fixed hue stands in.
    const float hue = accent.hslHueF() >= 0 ? accent.hslHueF() : 0.58f;
    const int step = shade_step(depth);
    // Step 0 to 5 runs from 0.13 up to 0.355 on a dark palette and from 0.92 down to 0.645 on a
    // light one.
    const float lightness = dark ? 0.13f + 0.045f * step : 0.92f - 0.055f * step;
    // Wraps around the colour circle, as fromHslF() takes hues from 0 to 1 only: 0.9 at step 5
    // becomes 1.075 and then 0.075.
    const float shifted = std::fmod(hue + 0.035f * static_cast<float>(step), 1.0f);
    TreemapColors colours;
    // A block of own files gets no saturation, so it is a grey of the same lightness as a
    // directory at its depth.
    colours.fill = QColor::fromHslF(shifted, own_files ? 0.0f : 0.35f, lightness);
    colours.text = contrast_ratio(text, colours.fill) >= contrast_ratio(base, colours.fill) ? text : base;
    const float mix = 0.4f;
    // Two fifths of the text colour mixed into the fill, so the border stands out from the fill on
    // light and dark palettes alike.
    colours.border = QColor::fromRgbF(colours.fill.redF() * (1 - mix) + colours.text.redF() * mix,
                                      colours.fill.greenF() * (1 - mix) + colours.text.greenF() * mix,
                                      colours.fill.blueF() * (1 - mix) + colours.text.blueF() * mix);
    return colours;
}

TreemapView::TreemapView(QWidget* parent) : QWidget(parent) {
    // Qt then does not clear the background first, so paintEvent() has to cover the whole widget;
    // the pixmap does, as it is filled before any cell is drawn.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(40, 30);
    setAccessibleName(QStringLiteral("Map"));
}

// The highlight is left as it is; it shows only if the new layout has a cell for that node.
void TreemapView::set_source(const TreemapTreeSource* source, analysis::TreemapNode root) {
    source_ = source;
    root_ = root;
    invalidate();
}

void TreemapView::refresh() { invalidate(); }

// Both caches go together, because the pixmap is a picture of the layout. Nothing is computed
// here, so several changes in a row cost one layout and one painting.
void TreemapView::invalidate() {
    laid_out_ = false;
    layout_ = {};
    map_ = QPixmap();
    update();
}

void TreemapView::set_highlighted(std::optional<analysis::TreemapNode> node) {
    if (node == highlighted_) return;
    highlighted_ = node;
    update();
}

const analysis::TreemapLayout& TreemapView::treemap_layout() const {
    if (!laid_out_) {
        // Set without a source as well: the empty layout is then the valid answer until
        // set_source() invalidates it.
        laid_out_ = true;
        layout_ = {};
        if (source_) {
            analysis::TreemapOptions options;
            options.padding = kPadding;
            options.min_side = kMinSide;
            // The same height as the name band in paint_map(), so a labelled cell has room for its
            // text.
            options.label_height = fontMetrics().height() + 2;
            layout_ = analysis::layout_treemap(*source_, root_, {0, 0, double(width()), double(height())}, options);
        }
    }
    return layout_;
}

int TreemapView::cell_at(const QPoint& point) const {
    // Tests the middle of the pixel: pixel 10, 4 is looked up at 10.5, 4.5. Callers take a
    // negative result as no cell.
    return treemap_layout().cell_at(point.x() + 0.5, point.y() + 0.5);
}

std::optional<analysis::TreemapNode> TreemapView::node_at(const QPoint& point) const {
    const int cell = cell_at(point);
    if (cell < 0) return std::nullopt;
    // Reading layout_ directly is right only after cell_at(), which has brought it up to date.
    return layout_.cells[static_cast<std::size_t>(cell)].node;
}

namespace {
QString size_words(std::int64_t bytes) {
    return QString::fromStdString(analysis::size_text(bytes, analysis::SizeUnits::Words));
}
}  // namespace

QString TreemapView::tool_tip_at(const QPoint& point) const {
    const int index = cell_at(point);
    if (index < 0 || !source_) return {};
    const analysis::TreemapCell& cell = layout_.cells[static_cast<std::size_t>(index)];
    const QString path = display_text(source_->path(cell.node));
    // A block of own files carries its directory's node, so the flag decides between the
    // directory's own figures and those of its subtree.
    if (cell.own_files) {
        return path + QLatin1Char('\n') + QStringLiteral("its own files: ") + size_words(source_->own_size(cell.node)) +
               QStringLiteral(", ") + file_count_text(source_->own_files(cell.node));
    }
    return path + QLatin1Char('\n') + size_words(source_->size(cell.node)) + QStringLiteral(", ") +
           file_count_text(source_->files(cell.node));
}

void TreemapView::paint_map(QPixmap& pixmap) const {
    const qreal ratio = devicePixelRatioF();
    // Sized in device pixels and then told the ratio, so that drawing stays in logical
    // coordinates: at ratio 2 a 300 by 200 widget gets 600 by 400 pixels.
    pixmap = QPixmap(size() * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(palette().color(QPalette::Window));
    QPainter painter(&pixmap);
    const QFontMetrics metrics = fontMetrics();
    // The colours repeat every ten depths; worked out once, not per cell.
    TreemapColors table[10][2];
    for (int depth = 0; depth < 10; ++depth)
        for (const bool own : {false, true}) table[depth][own] = treemap_colors(palette(), depth, own);
    const auto& cells = treemap_layout().cells;
    // The order matters: later cells are painted over earlier ones, so inner cells cover the fill
    // of the directory around them.
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const analysis::TreemapCell& cell = cells[i];
        const TreemapColors& colours = table[cell.depth % 10][cell.own_files];
        const QRectF rect(cell.rect.x, cell.rect.y, cell.rect.w, cell.rect.h);
        // The whole cell in the border colour, then the inside one pixel smaller on each side,
        // leaves a one-pixel frame.
        painter.fillRect(rect, colours.border);
        painter.fillRect(rect.adjusted(1, 1, -1, -1), colours.fill);
        if (cell.own_files) continue;
        // The name in its band, or at the top of a cell with nothing drawn inside.
        const bool leaf = cell.end == i + 1;
        if (!cell.labelled && !(leaf && rect.height() >= metrics.height() + 2)) continue;
        const QRectF band(rect.x() + 3, rect.y() + 1, rect.width() - 6, metrics.height() + 2);
        if (band.width() < metrics.averageCharWidth() * 3) continue;
        const QString name =
            metrics.elidedText(display_text(source_->name(cell.node)), Qt::ElideRight, int(band.width()));
        // An ellipsis alone tells the reader nothing, so the cell stays blank.
        if (name.isEmpty() || name == QString(QChar(0x2026))) continue;
        painter.setPen(colours.text);
        painter.drawText(band, Qt::AlignLeft | Qt::AlignVCenter, name);
    }
}

void TreemapView::paintEvent(QPaintEvent*) {
    if (map_.isNull()) paint_map(map_);
    QPainter painter(this);
    painter.drawPixmap(0, 0, map_);
    if (!highlighted_) return;
    for (const analysis::TreemapCell& cell : treemap_layout().cells) {
        // The directory's block of own files has the same node and is passed over, so the
        // directory's whole cell is marked.
        if (cell.own_files || cell.node != *highlighted_) continue;
        const QColor accent = palette().color(QPalette::Highlight);
        const QRectF rect(cell.rect.x, cell.rect.y, cell.rect.w, cell.rect.h);
        QColor wash = accent;
        wash.setAlphaF(0.25);
        painter.fillRect(rect, wash);
        painter.setPen(QPen(accent, 2));
        // A pen two wide reaches one pixel to either side of its line, so the inset keeps the
        // frame within the cell.
        painter.drawRect(rect.adjusted(1, 1, -1, -1));
        break;
    }
}

void TreemapView::resizeEvent(QResizeEvent* event) {
    invalidate();
    QWidget::resizeEvent(event);
}

void TreemapView::changeEvent(QEvent* event) {
    // The pixmap holds the palette's colours, and both the label height and the names depend on
    // the font.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) invalidate();
    QWidget::changeEvent(event);
}

bool TreemapView::event(QEvent* event) {
    if (event->type() != QEvent::ToolTip) return QWidget::event(event);
    const auto* help = static_cast<QHelpEvent*>(event);
    const QString tip = tool_tip_at(help->pos());
    if (tip.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    // A tip that is not empty proves that there is a cell here, so the index cannot be negative.
    const analysis::TreemapRect r = layout_.cells[static_cast<std::size_t>(cell_at(help->pos()))].rect;
    // The rectangle makes Qt hide the tip once the mouse leaves the cell, so the next cell can
    // show its own.
    QToolTip::showText(help->globalPos(), tip, this, QRectF(r.x, r.y, r.w, r.h).toAlignedRect());
    return true;
}

void TreemapView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    if (const auto node = node_at(event->position().toPoint())) {
        // Highlighted before the signal, so a slot that asks highlighted() gets the new node. A
        // press beside all cells keeps the old highlight.
        set_highlighted(node);
        emit clicked(*node);
    }
}

void TreemapView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(event);
    // Qt delivers the first press of a double click as an ordinary press, so clicked comes before
    // activated.
    if (const auto node = node_at(event->position().toPoint())) emit activated(*node);
}

}  // namespace app
