#include "app/directory_list_box.h"

#include <QAbstractListModel>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QStyle>
#include <QStyledItemDelegate>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <system_error>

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

// Lists subdirectory names of the search's directory into `names`, at most
// `limit` entries (-1: all); true when the directory is listed to the end.
bool list_names(platform::DirSearch& search, std::vector<std::string>& names, int limit,
                const std::atomic<bool>* cancel = nullptr) {
    std::int64_t unused_size = 0;
    for (int n = 0; limit < 0 || n < limit; ++n) {
        if (cancel && n % 1024 == 0 && cancel->load(std::memory_order_relaxed)) return false;
        if (!search.next()) return true;
        if (search.classify(nullptr, false, unused_size) == platform::EntryKind::Directory)
            names.emplace_back(search.name());
    }
    return false;
}

}  // namespace

// A directory's listing finishing on a thread of its own.
struct DirListing {
    platform::DirSearch search;
    std::vector<std::string> names;
    std::atomic<bool> cancel{false};
};

// The rows: the open folders from the volume's root down to the current
// directory, then its subdirectories, their texts and paths made when a row
// is shown.
class DirListModel : public QAbstractListModel {
public:
    explicit DirListModel(QObject* parent) : QAbstractListModel(parent) {}

    struct Open {
        std::string name;  // as shown: the root's whole path, else one name
        std::string path;
    };

    void reset(std::vector<Open> open, const std::string& directory, const QIcon& open_icon, const QIcon& closed_icon) {
        beginResetModel();
        open_ = std::move(open);
        names_.clear();
        directory_ = directory;
        open_icon_ = open_icon;
        closed_icon_ = closed_icon;
        endResetModel();
    }
    void add_names(std::vector<std::string> names) {
        if (names.empty()) return;
        const int first = rowCount();
        beginInsertRows(QModelIndex(), first, first + static_cast<int>(names.size()) - 1);
        names_ = std::move(names);
        endInsertRows();
    }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : static_cast<int>(open_.size() + names_.size());
    }
    int depth(int row) const {
        const int open = static_cast<int>(open_.size());
        return row < open ? row : open;
    }
    std::string path(int row) const {
        if (row < 0 || row >= rowCount()) return {};
        if (row < static_cast<int>(open_.size())) return open_[row].path;
        return platform::child_path(directory_, names_[row - open_.size()]);
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= rowCount()) return {};
        const int row = index.row();
        const bool open = row < static_cast<int>(open_.size());
        switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole: return display_text(open ? open_[row].name : names_[row - open_.size()]);
        case Qt::DecorationRole: return open ? open_icon_ : closed_icon_;
        case TDirectoryListBox::kPathRole: return raw_bytes(path(row));
        case TDirectoryListBox::kDepthRole: return depth(row);
        default: return {};
        }
    }

private:
    std::vector<Open> open_;
    std::string directory_;
    std::vector<std::string> names_;  // sorted
    QIcon open_icon_, closed_icon_;
};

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
    : QListView(parent),
      volumes_(platform::list_volumes()),
      model_(new DirListModel(this)),
      delegate_(new DirItemDelegate(this)) {
    setModel(model_);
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

TDirectoryListBox::~TDirectoryListBox() {
    if (listing_) listing_->cancel.store(true);
    for (auto& [listing, thread] : listers_) thread.join();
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

std::string TDirectoryListBox::item_path(int row) const { return model_->path(row); }

int TDirectoryListBox::count() const { return model_->rowCount(); }
int TDirectoryListBox::currentRow() const { return currentIndex().isValid() ? currentIndex().row() : -1; }
void TDirectoryListBox::setCurrentRow(int row) { setCurrentIndex(model_->index(row, 0)); }

void TDirectoryListBox::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (currentIndex().isValid()) enter_item(currentIndex());
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void TDirectoryListBox::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        if (const QModelIndex index = indexAt(event->position().toPoint()); index.isValid()) {
            enter_item(index);
            moved_by_double_click_ = true;
            event->accept();
            return;
        }
    }
    QListView::mouseDoubleClickEvent(event);
}

void TDirectoryListBox::mouseReleaseEvent(QMouseEvent* event) {
    // The entries under the mouse are new ones now; the view would take this
    // release for a click there and lose the current directory's highlight.
    if (moved_by_double_click_) {
        moved_by_double_click_ = false;
        event->accept();
        return;
    }
    QListView::mouseReleaseEvent(event);
}

bool TDirectoryListBox::eventFilter(QObject* watched, QEvent* event) {
    // The type first: while the label is being destroyed it is no QLabel any
    // more, and reading label_ then would downcast it.
    if ((event->type() == QEvent::Resize || event->type() == QEvent::FontChange) && watched == label_) write_label();
    return QListView::eventFilter(watched, event);
}

void TDirectoryListBox::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    fit_indent();
}

void TDirectoryListBox::fit_indent() {
    const int deepest = count() > 0 ? model_->depth(count() - 1) : 0;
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

void TDirectoryListBox::enter_item(const QModelIndex& index) {
    const std::string path = model_->path(index.row());
    if (platform::directory_exists(path)) move_to(path);
    else fill_items();  // it is gone: show what is there now
}

void TDirectoryListBox::fill_items() {
    if (listing_) {  // a listing of the directory left behind is of no use now
        listing_->cancel.store(true);
        listing_.reset();
    }
    std::vector<DirListModel::Open> open;
    const std::string root = volume_root();
    open.push_back({root, root});
    std::string prefix = root;
    std::size_t pos = root == "/" ? 1 : root.size() + 1;
    while (pos < directory_.size()) {
        const std::size_t end = std::min(directory_.find('/', pos), directory_.size());
        const std::string name = directory_.substr(pos, end - pos);
        prefix = platform::child_path(prefix, name);
        open.push_back({name, prefix});
        pos = end + 1;
    }
    const int current_row = static_cast<int>(open.size()) - 1;
    model_->reset(std::move(open), directory_, style()->standardIcon(QStyle::SP_DirOpenIcon, nullptr, this),
                  style()->standardIcon(QStyle::SP_DirClosedIcon, nullptr, this));

    // An unreadable directory simply has no entries to show.
    auto listing = std::make_shared<DirListing>();
    bool listed = !listing->search.start(directory_) || list_names(listing->search, listing->names, listed_at_once_);
    if (!listed) {
        try {
            listers_.emplace_back(listing.get(), std::thread([this, listing] {
                                      const bool whole =
                                          list_names(listing->search, listing->names, -1, &listing->cancel);
                                      if (whole && !listing->cancel.load())
                                          std::sort(listing->names.begin(), listing->names.end());
                                      // The list joins this thread before it goes, so `this` is
                                      // there to receive it; a cancelled listing is dropped there.
                                      QMetaObject::invokeMethod(
                                          this, [this, listing] { listing_done(listing.get()); }, Qt::QueuedConnection);
                                  }));
            listing_ = listing;
        } catch (const std::system_error&) {  // no thread to be had: list it here
            listed = list_names(listing->search, listing->names, -1);
        }
    }
    if (listed) {
        std::sort(listing->names.begin(), listing->names.end());
        model_->add_names(std::move(listing->names));
    }

    fit_indent();
    setCurrentRow(current_row);
    scrollTo(model_->index(current_row, 0));
}

void TDirectoryListBox::listing_done(DirListing* listing) {
    // The thread has handed its listing over: it ends now, or has ended.
    const auto lister =
        std::find_if(listers_.begin(), listers_.end(), [&](const auto& l) { return l.first == listing; });
    if (lister != listers_.end()) {
        lister->second.join();
        listers_.erase(lister);
    }
    if (listing != listing_.get()) return;
    listing_.reset();
    model_->add_names(std::move(listing->names));
    fit_indent();
}

void TDirectoryListBox::show_in_label(std::optional<std::string> path) {
    label_path_ = std::move(path);
    write_label();
}

void TDirectoryListBox::write_label() {
    if (!label_) return;
    const std::string& shown_path = label_path_ ? *label_path_ : directory_;
    const QString full = display_text(shown_path);
    const QFontMetrics metrics = label_->fontMetrics();
    const int room = label_->contentsRect().width() - 2 * label_->margin();
    const QString shown =
        shorten_path_to_width(full, room, [&metrics](const QString& text) { return metrics.horizontalAdvance(text); });
    label_->setText(shown);
    label_->setToolTip(shown == full ? QString() : full);
    label_->setProperty("fullPath", raw_bytes(shown_path));
}

}  // namespace app
