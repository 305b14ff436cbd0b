/*
 * Turns the largest files of a finished count into a sortable list of rows and runs the actions on
 * a row. show_files stores the list and the directory, then fill rebuilds the rows from them. A
 * row carries its file's place in that list, and file_of leads from the row back to the file for
 * opening, copying and trashing. Files moved to the Trash are remembered in gone_, since the list
 * itself is const, and fill leaves them out until a different list arrives.
 */
#include "app/largest_files_window.h"

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QTreeWidget>

#include "analysis/text_util.h"
#include "app/application.h"
#include "app/info_box.h"
#include "app/message_box.h"
#include "app/move_to_trash.h"
#include "app/open_folder.h"
#include "app/qt_bytes.h"
#include "platform/path.h"
#include "ui_largest_files_window.h"

namespace app {

namespace {

// The path column has to stay last: fill sizes the columns before it to their contents, and the
// path takes the width that is left.
enum Column { kSizeColumn, kModifiedColumn, kPathColumn };
// Kept on column 0 whatever column is sorted, so file_of and the tie-break read it from there.
constexpr int kFileRole = Qt::UserRole;      // the file's place in the list
constexpr int kSortRole = Qt::UserRole + 1;  // what its column sorts by

// Sizes and times sort as numbers, paths by their bytes; equal keys keep
// the list's order (larger first, then by path).
class FileItem : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    // The view's sort calls this for either direction. On equal keys the higher place counts as
    // less, so in the descending order the window starts with, place 3 comes before place 7.
    bool operator<(const QTreeWidgetItem& other) const override {
        // An item not yet in a view has no sort column to ask for; column 0 stands in.
        const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
        const QVariant a = data(column, kSortRole), b = other.data(column, kSortRole);
        if (a != b) {
            // Paths need their own comparison: read as numbers, most would turn into 0 and count
            // as equal.
            if (column == kPathColumn) return a.toByteArray() < b.toByteArray();
            return a.toLongLong() < b.toLongLong();
        }
        return data(0, kFileRole).toLongLong() > other.data(0, kFileRole).toLongLong();
    }
};

}  // namespace

LargestFilesWindow::LargestFilesWindow(QWidget* parent)
    : QWidget(parent, Qt::Window), ui_(std::make_unique<Ui::LargestFilesWindow>()) {
    ui_->setupUi(this);
    QTreeWidget* view = ui_->Largest_Files_List;
    view->header()->setSectionResizeMode(kPathColumn, QHeaderView::Stretch);
    view->header()->setStretchLastSection(true);
    view->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Sets the starting column and direction, which fill reads back from the view and its header
    // on the first filling.
    view->sortByColumn(kSizeColumn, Qt::DescendingOrder);
    view->installEventFilter(this);
    connect(view, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) {
        if (const std::string folder = folder_of(item); !folder.empty()) emit folder_chosen(folder);
    });
    connect(view, &QWidget::customContextMenuRequested, this, &LargestFilesWindow::show_menu);
}

// Defined here, where the Ui class is complete: the unique_ptr cannot delete the type the header
// merely declares.
LargestFilesWindow::~LargestFilesWindow() = default;

QTreeWidget* LargestFilesWindow::list() const { return ui_->Largest_Files_List; }

void LargestFilesWindow::show_files(std::shared_ptr<const analysis::LargestFilesList> list,
                                    const std::string& directory, bool disk_usage) {
    // Has to come before the move below, which overwrites the list compared with. The same list
    // under another directory keeps gone_, so trashed files stay hidden while the user browses.
    if (list != files_) gone_.clear();  // a new count has its own files
    files_ = std::move(list);
    // The slash makes the prefix test in fill stop at whole names: "/data/ab/" does not begin with
    // "/data/a/".
    directory_ = platform::with_trailing_slash(directory);
    disk_usage_ = disk_usage;
    fill();
}

// Null for no row, no list or a place outside the list. The pointer leads into files_, so it must
// not outlive that list.
const analysis::LargeFile* LargestFilesWindow::file_of(const QTreeWidgetItem* item) const {
    if (!item || !files_) return nullptr;
    const qlonglong at = item->data(0, kFileRole).toLongLong();
    if (at < 0 || static_cast<std::size_t>(at) >= files_->files.size()) return nullptr;
    return &files_->files[static_cast<std::size_t>(at)];
}

// An empty string means there is no file behind the row, and callers test for that. The folder
// ends in '/', which is why path_of can append the name directly.
std::string LargestFilesWindow::folder_of(const QTreeWidgetItem* item) const {
    const analysis::LargeFile* file = file_of(item);
    return file ? analysis::kept_path(*files_->tree, file->dir) : std::string();
}

std::string LargestFilesWindow::path_of(const QTreeWidgetItem* item) const {
    const analysis::LargeFile* file = file_of(item);
    return file ? analysis::kept_path(*files_->tree, file->dir) + file->name : std::string();
}

void LargestFilesWindow::fill() {
    QTreeWidget* view = ui_->Largest_Files_List;
    // The user's choice of column and direction, read before the rebuild and put back at its end.
    const int sort_column = view->sortColumn();
    const Qt::SortOrder order = view->header()->sortIndicatorOrder();
    // Off while rows are added, so that the view sorts once at the end and not during insertion.
    view->setSortingEnabled(false);
    // Deletes the old items: a row pointer taken before fill must not be used after it.
    view->clear();
    ui_->Largest_Files_Folder_Label->setText(QStringLiteral("Largest files under %1").arg(display_text(directory_)));
    const analysis::KeptTree* tree = files_ && files_->tree ? files_->tree.get() : nullptr;
    // The current directory in the kept tree: the counted root or below it.
    std::uint32_t top = analysis::kKeptNone;
    if (tree && tree->size() > 0) {
        const std::string root = platform::with_trailing_slash(std::string(tree->name(0)));
        // Matches at position 0 alone. With the root "/data/" and the directory "/data/a/b/", the
        // tree is asked for "a/b/".
        if (directory_.rfind(root, 0) == 0) top = tree->find(directory_.substr(root.size()));
    }
    if (top == analysis::kKeptNone) {
        ui_->Largest_Files_Note_Label->setText(
            tree ? QStringLiteral("This folder was not counted: Update Dir Info (F5) counts it.")
                 : QStringLiteral("No count yet: Update Dir Info (F5) counts the current folder."));
        // This early way out must turn sorting on again too, or clicks on the headers would do
        // nothing after a folder that was not counted.
        view->setSortingEnabled(true);
        return;
    }
    const QLocale locale;
    QList<QTreeWidgetItem*> items;
    for (std::size_t i = 0; i < files_->files.size(); ++i) {
        const analysis::LargeFile& file = files_->files[i];
        // Keeps files in the current directory or below it. The directory index together with the
        // name identifies a trashed file, because names repeat across directories.
        if (!analysis::kept_within(*tree, file.dir, top) || gone_.count({file.dir, file.name})) continue;
        const std::string path = analysis::kept_path(*tree, file.dir) + file.name;
        auto* item = new FileItem();
        // The place in the whole list, not the row number: if file 1 is skipped, the second row
        // carries 2.
        item->setData(0, kFileRole, static_cast<qlonglong>(i));
        item->setText(kSizeColumn,
                      QString::fromStdString(analysis::size_text(file.facts.size, analysis::SizeUnits::Words)));
        // With disk usage the tip gives both sizes, for example "4,096 bytes allocated (10 bytes
        // long)" in an English locale.
        item->setToolTip(kSizeColumn,
                         QStringLiteral("%1 bytes%2")
                             .arg(locale.toString(static_cast<qlonglong>(file.facts.size)),
                                  disk_usage_ ? QStringLiteral(" allocated (%1 bytes long)")
                                                    .arg(locale.toString(static_cast<qlonglong>(file.facts.apparent)))
                                              : QString()));
        // The number behind the text: sorted as text, a size starting with 10 would come before
        // one starting with 9.
        item->setData(kSizeColumn, kSortRole, static_cast<qlonglong>(file.facts.size));
        item->setTextAlignment(kSizeColumn, Qt::AlignRight | Qt::AlignVCenter);
        const QDateTime modified = QDateTime::fromSecsSinceEpoch(file.facts.mtime);
        item->setText(kModifiedColumn, locale.toString(modified, QLocale::ShortFormat));
        item->setData(kModifiedColumn, kSortRole, static_cast<qlonglong>(file.facts.mtime));
        // One line, as the grid shows names: a line break would split the row.
        item->setText(kPathColumn, display_text(analysis::terminal_text(path)));
        item->setToolTip(kPathColumn, display_text(path));
        // The path's own bytes, not the display text, which may have been altered to fit one line.
        item->setData(kPathColumn, kSortRole, QByteArray(path.data(), static_cast<int>(path.size())));
        items.push_back(item);
    }
    // The view owns the items from here on.
    view->addTopLevelItems(items);
    view->setSortingEnabled(true);
    view->sortByColumn(sort_column, order);
    for (int c = kSizeColumn; c < kPathColumn; ++c) view->resizeColumnToContents(c);
    // Gives the keys a row to act on, since eventFilter needs a current item.
    if (!items.empty() && !view->currentItem()) view->setCurrentItem(view->topLevelItem(0));
    const QString counted = disk_usage_ ? QStringLiteral("Disk Usage") : QStringLiteral("Apparent Size");
    // The total is that of the whole count, trashed files included: 12 rows out of a list of 100
    // read "12 of the 100 largest files".
    ui_->Largest_Files_Note_Label->setText(
        items.empty() ? QStringLiteral("No files among the %1 largest of the count are here (sizes: %2).")
                            .arg(files_->files.size())
                            .arg(counted)
                      : QStringLiteral("%1 of the %2 largest files of the count; sizes: %3. Enter shows the "
                                       "file's folder in the main window.")
                            .arg(items.size())
                            .arg(files_->files.size())
                            .arg(counted));
}

// Sees the list's keys before the list does. Returning true keeps a key from the view; without a
// current row the key goes on as usual.
bool LargestFilesWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui_->Largest_Files_List && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        QTreeWidgetItem* item = ui_->Largest_Files_List->currentItem();
        if (key->key() == Qt::Key_Delete && item) {
            move_to_trash_of(item);
            return true;
        }
        // Taken here because the view's own copy would put the current cell's text on the
        // clipboard, not the full path.
        if (key->matches(QKeySequence::Copy) && item) {
            copy_path_of(item);
            return true;
        }
        if ((key->key() == Qt::Key_Menu || (key->key() == Qt::Key_F10 && key->modifiers() & Qt::ShiftModifier)) &&
            item) {
            // show_menu looks the row up by position, so the keyboard passes the middle of the
            // current row, in the same viewport coordinates as a click.
            show_menu(ui_->Largest_Files_List->visualItemRect(item).center());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void LargestFilesWindow::show_menu(const QPoint& at) {
    QTreeWidget* view = ui_->Largest_Files_List;
    QTreeWidgetItem* item = view->itemAt(at);
    if (!item) return;
    view->setCurrentItem(item);
    // Called from a signal or an event filter, which no exception may leave, so failures are
    // reported here.
    run_reporting_errors([&] {
        QMenu menu(this);
        QAction* open = menu.addAction(QStringLiteral("Open Folder"));
        QAction* copy = menu.addAction(QStringLiteral("Copy Path"));
        copy->setShortcut(QKeySequence::Copy);
        menu.addSeparator();
        QAction* trash = menu.addAction(QStringLiteral("Move to Trash"));
        // Shown beside the entry; with the menu closed, eventFilter handles the key.
        trash->setShortcut(QKeySequence(Qt::Key_Delete));
        // Null when the menu is dismissed, which matches none of the three actions.
        const QAction* chosen = menu.exec(view->viewport()->mapToGlobal(at));
        if (chosen == open) open_folder_of(item);
        else if (chosen == copy) copy_path_of(item);
        else if (chosen == trash) move_to_trash_of(item);
    });
}

void LargestFilesWindow::open_folder_of(QTreeWidgetItem* item) {
    if (const std::string folder = folder_of(item); !folder.empty()) app::open_folder(folder, show_information_box);
}

void LargestFilesWindow::copy_path_of(QTreeWidgetItem* item) {
    // One line, safe to paste into a terminal, as the grid's Copy Path.
    if (const std::string path = path_of(item); !path.empty())
        QGuiApplication::clipboard()->setText(display_text(analysis::terminal_text(path)));
}

void LargestFilesWindow::move_to_trash_of(QTreeWidgetItem* item) {
    const analysis::LargeFile* file = file_of(item);
    // With no allowed_ function set, the move goes ahead without asking.
    if (!file || (allowed_ && !allowed_())) return;
    // Held by value: the list may be replaced while the box is open.
    const std::shared_ptr<const analysis::LargestFilesList> files = files_;
    // A copy, together with the path and name below, so that nothing after the question depends on
    // the row, which a refill would delete.
    const analysis::LargeFile chosen = *file;
    const std::string path = path_of(item);
    const QString shown = display_text(chosen.name);
    // The file the count met, found again from the counted root.
    const platform::TrashFileTarget target = file_trash_target(*files->tree, chosen);
    // Checked before the question, so the user is not asked to confirm a move that would be
    // refused.
    if (const TrashCheck check = may_move_file_to_trash(target); !check.ok) {
        show_error_report(QStringLiteral("\"%1\" was not moved to the Trash.\n\n%2").arg(shown, check.reason));
        return;
    }
    const QString question =
        QStringLiteral(
            "Move the file \"%1\" to the Trash?\n\n%2\nSize: %3 (%4 bytes)\n\n"
            "It goes to the Trash, where it can be restored from.")
            .arg(shown, display_text(path),
                 QString::fromStdString(analysis::size_text(chosen.facts.size, analysis::SizeUnits::Words)),
                 QLocale().toString(static_cast<qlonglong>(chosen.facts.size)));
    if (!ask_confirmation(question)) return;
    const TrashResult moved = app::move_file_to_trash(target);
    if (!moved.moved) {
        show_error_report(QStringLiteral("\"%1\" was not moved to the Trash.\n\n%2").arg(shown, moved.reason));
        return;
    }
    // A directory index has meaning in its own count's tree alone. If another list came in while
    // the box was open, recording this pair could hide an unrelated file there.
    if (files == files_) {
        gone_.insert({chosen.dir, chosen.name});
        fill();
    }
}

}  // namespace app
