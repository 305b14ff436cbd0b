#include "app/directory_list_box.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QStyle>
#include <QStyledItemDelegate>

#include <algorithm>
#include <stdexcept>

#include "app/qt_bytes.h"
#include "app/drive_combo_box.h"
#include "app/path_label.h"
#include "platform/dir_search.h"
#include "platform/path.h"

namespace app {

namespace {

constexpr int kItemHeight = 16;
constexpr int kIndentPerLevel = 10;
constexpr int kMinIndentPerLevel = 2;

}  // namespace

// Indents each entry by its depth and keeps every row at the list's item height.
class DirItemDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem indented = option;
        indented.rect.setLeft(option.rect.left() + indent(index));
        QStyledItemDelegate::paint(painter, indented, index);
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return QSize(QStyledItemDelegate::sizeHint(option, index).width() + indent(index), item_height);
    }

    int step = kIndentPerLevel;
    int item_height = kItemHeight;

private:
    int indent(const QModelIndex& index) const { return index.data(TDirectoryListBox::kDepthRole).toInt() * step; }
};

TDirectoryListBox::TDirectoryListBox(QWidget* parent)
    : QListWidget(parent), volumes_(platform::list_volumes()), delegate_(new DirItemDelegate(this)) {
    setItemDelegate(delegate_);
    // Long names are elided (their tool tip has them whole) and deep paths
    // indent less, so that nothing needs scrolling sideways.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setIconSize(QSize(kItemHeight, kItemHeight));
    last_visited_[volume_root()] = directory_;
    fill_items();
}

int TDirectoryListBox::item_height() const { return delegate_->item_height; }

void TDirectoryListBox::set_item_height(int height) {
    if (height == delegate_->item_height) return;
    delegate_->item_height = height;
    setIconSize(QSize(height, height));
    // Uniform item sizes are measured once; a new height needs the rows laid out again.
    doItemsLayout();
}

void TDirectoryListBox::set_directory(const std::string& path) {
    const std::string target = platform::normalized_path(path, directory_);
    if (!platform::directory_exists(target)) throw std::runtime_error("Invalid filename");
    move_to(target);
}

void TDirectoryListBox::set_dir_label(QLabel* label) {
    if (label_) label_->removeEventFilter(this);
    label_ = label;
    if (!label_) return;
    // A directory may well be called "<b>".
    label_->setTextFormat(Qt::PlainText);
    label_->installEventFilter(this);
    write_label();
}

std::string TDirectoryListBox::volume_root() const { return platform::volume_holding(directory_, volumes_); }

std::string TDirectoryListBox::item_path(int row) const {
    const QListWidgetItem* it = item(row);
    if (!it) return {};
    const QByteArray bytes = it->data(kPathRole).toByteArray();
    return std_bytes(bytes);
}

void TDirectoryListBox::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (currentItem()) enter_item(currentItem());
        event->accept();
        return;
    }
    QListWidget::keyPressEvent(event);
}

void TDirectoryListBox::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        if (const QListWidgetItem* it = itemAt(event->position().toPoint())) {
            enter_item(it);
            moved_by_double_click_ = true;
            event->accept();
            return;
        }
    }
    QListWidget::mouseDoubleClickEvent(event);
}

void TDirectoryListBox::mouseReleaseEvent(QMouseEvent* event) {
    // The entries under the mouse are new ones now; the view would take this
    // release for a click there and lose the current directory's highlight.
    if (moved_by_double_click_) {
        moved_by_double_click_ = false;
        event->accept();
        return;
    }
    QListWidget::mouseReleaseEvent(event);
}

bool TDirectoryListBox::eventFilter(QObject* watched, QEvent* event) {
    // The type first: while the label is being destroyed it is no QLabel any
    // more, and reading label_ then would downcast it.
    if ((event->type() == QEvent::Resize || event->type() == QEvent::FontChange) && watched == label_) write_label();
    return QListWidget::eventFilter(watched, event);
}

void TDirectoryListBox::resizeEvent(QResizeEvent* event) {
    QListWidget::resizeEvent(event);
    fit_indent();
}

void TDirectoryListBox::fit_indent() {
    const int deepest = count() > 0 ? item(count() - 1)->data(kDepthRole).toInt() : 0;
    const int room = viewport()->width() - iconSize().width() - 10 * fontMetrics().averageCharWidth();
    const int step = deepest > 0 ? std::clamp(room / deepest, kMinIndentPerLevel, kIndentPerLevel) : kIndentPerLevel;
    if (step == delegate_->step) return;
    delegate_->step = step;
    viewport()->update();
}

void TDirectoryListBox::set_volumes(std::vector<platform::Volume> volumes) {
    const std::string old_root = volume_root();
    volumes_ = std::move(volumes);
    if (volume_root() != old_root) fill_items();
}

void TDirectoryListBox::go_to_volume(const std::string& mount_path) {
    if (!platform::directory_exists(mount_path)) throw std::runtime_error("Invalid drive");
    const auto last = last_visited_.find(mount_path);
    if (last != last_visited_.end() && platform::directory_exists(last->second)) move_to(last->second);
    else move_to(mount_path);
}

void TDirectoryListBox::move_to(const std::string& directory) {
    directory_ = directory;
    const std::string volume = volume_root();
    last_visited_[volume] = directory_;
    fill_items();
    if (drive_combo_) drive_combo_->show_volume(volume);
    write_label();
    emit directory_changed();
}

void TDirectoryListBox::enter_item(const QListWidgetItem* item) {
    const QByteArray bytes = item->data(kPathRole).toByteArray();
    const std::string path = std_bytes(bytes);
    if (platform::directory_exists(path)) move_to(path);
    else fill_items();  // it is gone: show what is there now
}

void TDirectoryListBox::fill_items() {
    const QIcon open_icon = style()->standardIcon(QStyle::SP_DirOpenIcon, nullptr, this);
    const QIcon closed_icon = style()->standardIcon(QStyle::SP_DirClosedIcon, nullptr, this);
    auto add = [this](const QIcon& icon, const QString& text, const std::string& path, int depth) {
        auto* it = new QListWidgetItem(icon, text, this);
        it->setData(kPathRole, raw_bytes(path));
        it->setData(kDepthRole, depth);
        it->setToolTip(text);
    };

    clear();
    const std::string root = volume_root();
    int depth = 0;
    add(open_icon, display_text(root), root, depth);
    std::string prefix = root;
    std::size_t pos = root == "/" ? 1 : root.size() + 1;
    while (pos < directory_.size()) {
        const std::size_t end = std::min(directory_.find('/', pos), directory_.size());
        const std::string name = directory_.substr(pos, end - pos);
        prefix = platform::child_path(prefix, name);
        add(open_icon, display_text(name), prefix, ++depth);
        pos = end + 1;
    }
    const int current_row = count() - 1;

    // An unreadable directory simply has no entries to show.
    std::vector<std::string> names;
    platform::DirSearch search;
    if (search.start(directory_)) {
        std::int64_t unused_size = 0;
        while (search.next())
            if (search.classify(nullptr, false, unused_size) == platform::EntryKind::Directory)
                names.emplace_back(search.name());
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
        add(closed_icon, display_text(name), platform::child_path(directory_, name), depth + 1);

    fit_indent();
    setCurrentRow(current_row);
    scrollToItem(item(current_row));
}

void TDirectoryListBox::write_label() {
    if (!label_) return;
    const QString full = display_text(directory_);
    const QFontMetrics metrics = label_->fontMetrics();
    const int room = label_->contentsRect().width() - 2 * label_->margin();
    const QString shown =
        shorten_path_to_width(full, room, [&metrics](const QString& text) { return metrics.horizontalAdvance(text); });
    label_->setText(shown);
    label_->setToolTip(shown == full ? QString() : full);
    label_->setProperty("fullPath", raw_bytes(directory_));
}

}  // namespace app
