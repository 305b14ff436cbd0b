#include "directory_list_box.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QStyle>
#include <QStyledItemDelegate>

#include <algorithm>
#include <stdexcept>

#include "drive_combo_box.h"
#include "path_label.h"
#include "platform/dir_search.h"

namespace {

constexpr int kItemHeight = 16;
constexpr int kIndentPerLevel = 10;
constexpr int kMinIndentPerLevel = 2;

QString display_name(const std::string& bytes) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

QByteArray raw_bytes(const std::string& bytes) {
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::string child_path(const std::string& parent, std::string_view name) {
    std::string p = parent;
    if (p.back() != '/') p += '/';
    p += name;
    return p;
}

// Absolute, without empty or "." names; ".." is taken back by name, as the
// old platform did, not through the file system.
std::string normalized(const std::string& path, const std::string& base) {
    const std::string full = (!path.empty() && path[0] == '/') ? path : base + "/" + path;
    std::vector<std::string_view> names;
    const std::string_view all(full);
    std::size_t pos = 0;
    while (pos <= all.size()) {
        const std::size_t end = std::min(all.find('/', pos), all.size());
        const std::string_view name = all.substr(pos, end - pos);
        if (name == "..") {
            if (!names.empty()) names.pop_back();
        } else if (!name.empty() && name != ".") {
            names.push_back(name);
        }
        pos = end + 1;
    }
    if (names.empty()) return "/";
    std::string out;
    for (std::string_view n : names) {
        out += '/';
        out += n;
    }
    return out;
}

}  // namespace

// Indents each entry by its depth and keeps every row at the list's item height.
class DirItemDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem indented = option;
        indented.rect.setLeft(option.rect.left() + indent(index));
        QStyledItemDelegate::paint(painter, indented, index);
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return QSize(QStyledItemDelegate::sizeHint(option, index).width() + indent(index), kItemHeight);
    }

    int step = kIndentPerLevel;

private:
    int indent(const QModelIndex& index) const {
        return index.data(TDirectoryListBox::DepthRole).toInt() * step;
    }
};

TDirectoryListBox::TDirectoryListBox(QWidget* parent)
    : QListWidget(parent), volumes_(platform::List_Volumes()), delegate_(new DirItemDelegate(this)) {
    setItemDelegate(delegate_);
    // Long names are elided (their tool tip has them whole) and deep paths
    // indent less, so that nothing needs scrolling sideways.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setIconSize(QSize(kItemHeight, kItemHeight));
    last_visited_[VolumeRoot()] = directory_;
    Fill_Items();
}

void TDirectoryListBox::SetDirectory(const std::string& path) {
    const std::string target = normalized(path, directory_);
    if (!platform::Directory_Exists(target)) throw std::runtime_error("Invalid filename");
    Move_To(target);
}

void TDirectoryListBox::SetDirLabel(QLabel* label) {
    if (label_) label_->removeEventFilter(this);
    label_ = label;
    if (!label_) return;
    // A directory may well be called "<b>".
    label_->setTextFormat(Qt::PlainText);
    label_->installEventFilter(this);
    Write_Label();
}

std::string TDirectoryListBox::VolumeRoot() const {
    return platform::Volume_Holding(directory_, volumes_);
}

std::string TDirectoryListBox::ItemPath(int row) const {
    const QListWidgetItem* it = item(row);
    if (!it) return {};
    const QByteArray bytes = it->data(PathRole).toByteArray();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

void TDirectoryListBox::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (currentItem()) Enter_Item(currentItem());
        event->accept();
        return;
    }
    QListWidget::keyPressEvent(event);
}

void TDirectoryListBox::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        if (const QListWidgetItem* it = itemAt(event->position().toPoint())) {
            Enter_Item(it);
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
    if ((event->type() == QEvent::Resize || event->type() == QEvent::FontChange) && watched == label_)
        Write_Label();
    return QListWidget::eventFilter(watched, event);
}

void TDirectoryListBox::resizeEvent(QResizeEvent* event) {
    QListWidget::resizeEvent(event);
    Fit_Indent();
}

void TDirectoryListBox::Fit_Indent() {
    const int deepest = count() > 0 ? item(count() - 1)->data(DepthRole).toInt() : 0;
    const int room = viewport()->width() - iconSize().width() - 10 * fontMetrics().averageCharWidth();
    const int step = deepest > 0 ? std::clamp(room / deepest, kMinIndentPerLevel, kIndentPerLevel) : kIndentPerLevel;
    if (step == delegate_->step) return;
    delegate_->step = step;
    viewport()->update();
}

void TDirectoryListBox::Set_Volumes(std::vector<platform::Volume> volumes) {
    const std::string old_root = VolumeRoot();
    volumes_ = std::move(volumes);
    if (VolumeRoot() != old_root) Fill_Items();
}

void TDirectoryListBox::Go_To_Volume(const std::string& mount_path) {
    if (!platform::Directory_Exists(mount_path)) throw std::runtime_error("Invalid drive");
    const auto last = last_visited_.find(mount_path);
    if (last != last_visited_.end() && platform::Directory_Exists(last->second))
        Move_To(last->second);
    else
        Move_To(mount_path);
}

void TDirectoryListBox::Move_To(const std::string& directory) {
    directory_ = directory;
    const std::string volume = VolumeRoot();
    last_visited_[volume] = directory_;
    Fill_Items();
    if (drive_combo_) drive_combo_->Show_Volume(volume);
    Write_Label();
    emit DirectoryChanged();
}

void TDirectoryListBox::Enter_Item(const QListWidgetItem* item) {
    const QByteArray bytes = item->data(PathRole).toByteArray();
    const std::string path(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    if (platform::Directory_Exists(path))
        Move_To(path);
    else
        Fill_Items();  // it is gone: show what is there now
}

void TDirectoryListBox::Fill_Items() {
    const QIcon open_icon = style()->standardIcon(QStyle::SP_DirOpenIcon, nullptr, this);
    const QIcon closed_icon = style()->standardIcon(QStyle::SP_DirClosedIcon, nullptr, this);
    auto add = [this](const QIcon& icon, const QString& text, const std::string& path, int depth) {
        auto* it = new QListWidgetItem(icon, text, this);
        it->setData(PathRole, raw_bytes(path));
        it->setData(DepthRole, depth);
        it->setToolTip(text);
    };

    clear();
    const std::string root = VolumeRoot();
    int depth = 0;
    add(open_icon, display_name(root), root, depth);
    std::string prefix = root;
    std::size_t pos = root == "/" ? 1 : root.size() + 1;
    while (pos < directory_.size()) {
        const std::size_t end = std::min(directory_.find('/', pos), directory_.size());
        const std::string name = directory_.substr(pos, end - pos);
        prefix = child_path(prefix, name);
        add(open_icon, display_name(name), prefix, ++depth);
        pos = end + 1;
    }
    const int current_row = count() - 1;

    // An unreadable directory simply has no entries to show.
    std::vector<std::string> names;
    platform::DirSearch search;
    if (search.Start(directory_)) {
        std::int64_t unused_size = 0;
        while (search.Next())
            if (search.Classify(nullptr, false, unused_size) == platform::EntryKind::Directory)
                names.emplace_back(search.Name());
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
        add(closed_icon, display_name(name), child_path(directory_, name), depth + 1);

    Fit_Indent();
    setCurrentRow(current_row);
    scrollToItem(item(current_row));
}

void TDirectoryListBox::Write_Label() {
    if (!label_) return;
    const QString full = display_name(directory_);
    const QFontMetrics metrics = label_->fontMetrics();
    const int room = label_->contentsRect().width() - 2 * label_->margin();
    const QString shown = Shorten_Path_To_Width(
        full, room, [&metrics](const QString& text) { return metrics.horizontalAdvance(text); });
    label_->setText(shown);
    label_->setToolTip(shown == full ? QString() : full);
    label_->setProperty("fullPath", raw_bytes(directory_));
}
