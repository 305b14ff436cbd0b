#include "app/map_window.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QResizeEvent>
#include <QLabel>
#include <QStackedWidget>

#include <algorithm>

#include "analysis/text_util.h"
#include "app/kept_tree_map.h"
#include "app/qt_bytes.h"
#include "app/row_summary.h"
#include "app/treemap_view.h"
#include "platform/path.h"
#include "ui_map_window.h"

namespace app {

namespace {
const QString kNoCountText = QStringLiteral("Count a directory to see its map");
const QString kCountingText = QStringLiteral("Counting\u2026");
}  // namespace

MapWindow::MapWindow(QWidget* parent) : QWidget(parent), ui_(std::make_unique<Ui::MapWindow>()) {
    ui_->setupUi(this);
    // A window of its own, above the main window and closed with it.
    setWindowFlags(Qt::Window);
    setWindowIcon(QIcon(QStringLiteral(":/larchfield.svg")));
    connect(ui_->Map_View, &TreemapView::clicked, this, &MapWindow::map_clicked);
    connect(ui_->Map_View, &TreemapView::activated, this, &MapWindow::map_activated);
    show_message(kNoCountText);
}

MapWindow::~MapWindow() = default;

TreemapView* MapWindow::view() const { return ui_->Map_View; }

std::optional<analysis::TreemapNode> MapWindow::root() const { return root_; }

QString MapWindow::message() const {
    return ui_->Map_Pages->currentWidget() == ui_->Map_Message_Label ? ui_->Map_Message_Label->text() : QString();
}

void MapWindow::show_message(const QString& text) {
    root_.reset();
    row_node_.reset();
    ui_->Map_View->set_source(nullptr, 0);
    ui_->Map_View->set_highlighted(std::nullopt);
    ui_->Map_Message_Label->setText(text);
    ui_->Map_Pages->setCurrentWidget(ui_->Map_Message_Label);
    ui_->Map_Directory_Label->clear();
}

void MapWindow::follow(const MapFollow& shown) {
    // A count under way has dropped the last one's tree: so does the map,
    // so that two trees are never held at once.
    if (shown.counting || !shown.tree) {
        source_.reset();
        show_message(shown.counting ? kCountingText : kNoCountText);
        return;
    }
    if (!source_ || source_->shared_tree() != shown.tree) {
        source_ = std::make_shared<KeptTreeMap>(shown.tree, shown.counted_root, shown.allocated);
        root_.reset();
        gone_seen_ = 0;
    }
    const std::optional<analysis::TreemapNode> root = source_->node_of(shown.directory);
    if (!root) {
        show_message(kNoCountText);
        return;
    }
    // The kept tree may have dropped a folder itself (its name then finds
    // nothing): a new one gone is a new picture either way.
    bool changed = shown.gone.size() != gone_seen_;
    gone_seen_ = shown.gone.size();
    for (const std::string& path : shown.gone)
        if (const auto node = source_->node_of(path); node && node != root) changed |= source_->leave_out(*node);
    if (root != root_) {
        root_ = root;
        ui_->Map_View->set_source(source_.get(), *root_);
        ui_->Map_Pages->setCurrentWidget(ui_->Map_View);
        show_directory_line();
    } else if (changed) {
        ui_->Map_View->refresh();
        show_directory_line();
    }
    // The parent row stands for the whole map: nothing stands out.
    row_node_.reset();
    if (!shown.row_directory.empty() &&
        platform::without_trailing_slashes(shown.row_directory) != source_->path(*root_))
        row_node_ = source_->node_of(shown.row_directory);
    ui_->Map_View->set_highlighted(row_node_);
}

void MapWindow::show_directory_line() {
    const analysis::TreemapNode root = *root_;
    const QString size = QString::fromStdString(analysis::size_text(source_->size(root), analysis::SizeUnits::Words));
    const QString text = QStringLiteral("%1: %2, %3")
                             .arg(display_text(source_->path(root)), size, file_count_text(source_->files(root)));
    QLabel* label = ui_->Map_Directory_Label;
    label->setToolTip(text);
    label->setText(label->fontMetrics().elidedText(text, Qt::ElideMiddle, std::max(label->width(), 200)));
}

void MapWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (root_) show_directory_line();
}

// The row a directory lies in: the root's own, or the child of the root
// above it.
void MapWindow::map_clicked(analysis::TreemapNode node) {
    if (!root_ || !source_) return;
    const analysis::KeptTree& tree = source_->tree();
    analysis::TreemapNode row = node;
    while (row != *root_ && tree.dir(row).parent != *root_) {
        row = tree.dir(row).parent;
        if (row == analysis::kKeptNone) return;
    }
    emit row_chosen(source_->path(row));
    // The highlight shows the grid's current row, whatever the click chose.
    ui_->Map_View->set_highlighted(row_node_);
}

void MapWindow::map_activated(analysis::TreemapNode node) {
    if (!root_ || !source_ || node == *root_) return;
    emit directory_opened(source_->path(node));
}

// The keys go back to the main window, wherever the window manager would
// have sent them.
void MapWindow::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    if (QWidget* owner = parentWidget(); owner && owner->isVisible()) owner->activateWindow();
}

void MapWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && row_node_) {
        map_activated(*row_node_);
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace app
