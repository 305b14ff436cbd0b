// The directory tree list: the path from the volume's root down to the
// current directory as open folders, then the current directory's
// subdirectories as closed folders. Entering an entry (double-click, Enter)
// makes it current; the current directory goes into a linked label, shortened
// at the front to fit, and the linked volume selector follows it.
//
// The rows are made only when shown (a model over the names), and a
// directory too large to list at once is listed and sorted on a thread of its
// own: the window goes on meanwhile, and the subdirectories appear when all
// are known.
#pragma once

#include <QLabel>
#include <QListView>
#include <QPointer>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/volumes.h"

namespace app {

class DirItemDelegate;
class DirListModel;
class TDriveComboBox;
struct DirListing;

class TDirectoryListBox : public QListView {
    Q_OBJECT

public:
    // Item data: the entry's full path as raw bytes (QByteArray), its depth.
    static constexpr int kPathRole = Qt::UserRole;
    static constexpr int kDepthRole = Qt::UserRole + 1;

    explicit TDirectoryListBox(QWidget* parent = nullptr);
    ~TDirectoryListBox() override;

    // The full path, no trailing '/' (but "/" itself).
    std::string directory() const { return directory_; }
    // Makes `path` current; a relative path is taken from the current
    // directory. Throws "Invalid filename", and stays where it was, unless
    // `path` is a directory (a link to one is not).
    void set_directory(const std::string& path);

    // The label that shows the current directory. Its text may be shortened;
    // its "fullPath" property (QByteArray) always holds the whole path.
    void set_dir_label(QLabel* label);
    // While set, the label shows `path` (a directory within a scan, not on
    // this machine) in place of the current directory.
    void show_in_label(std::optional<std::string> path);

    // Every entry's height, and its folder picture's (16 as laid out).
    int item_height() const;
    void set_item_height(int height);

    // The mount path of the volume that holds the current directory.
    std::string volume_root() const;

    // The full path of a row's entry, as raw bytes.
    std::string item_path(int row) const;

    int count() const;
    int currentRow() const;
    void setCurrentRow(int row);
    // True while a large directory's subdirectories are still being listed.
    bool filling() const { return listing_ != nullptr; }
    // Entries listed before the list is shown; past them the listing goes on
    // in the background. Tests set fewer, so that a small folder is large.
    void set_listed_at_once(int entries) { listed_at_once_ = entries; }
    // Listings whose thread has not handed them in yet, dropped ones included.
    std::size_t listings_in_flight() const { return listers_.size(); }

signals:
    void directory_changed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class TDriveComboBox;

    // The volume selector's side of the link.
    void link_drive_combo(TDriveComboBox* combo) { drive_combo_ = combo; }
    void set_volumes(std::vector<platform::Volume> volumes);
    // The directory last visited on the volume in this session, else its
    // root. Throws "Invalid drive" when the volume's root is gone.
    void go_to_volume(const std::string& mount_path);

    void move_to(const std::string& directory);
    void enter_item(const QModelIndex& index);
    void fill_items();
    void listing_done(DirListing* listing);
    void write_label();
    void fit_indent();

    std::string directory_ = "/";
    std::vector<platform::Volume> volumes_;
    std::map<std::string, std::string> last_visited_;  // volume mount path -> directory
    QPointer<QLabel> label_;
    std::optional<std::string> label_path_;
    QPointer<TDriveComboBox> drive_combo_;
    DirListModel* model_;
    DirItemDelegate* delegate_;
    std::shared_ptr<DirListing> listing_;                       // the listing under way, if any
    std::vector<std::pair<DirListing*, std::thread>> listers_;  // each joined when its listing is in
    bool moved_by_double_click_ = false;
    // A directory this small is listed and sorted within a millisecond or so.
    int listed_at_once_ = 4096;
};

}  // namespace app
