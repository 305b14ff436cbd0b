// The Largest Files window: the largest files the last count kept under the
// main window's current directory, with the row actions of the grid's
// folders (Open Folder, Copy Path, Move to Trash) for a file.
#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "analysis/largest_files_output.h"

namespace Ui {
class LargestFilesWindow;
}
class QTreeWidget;
class QTreeWidgetItem;

namespace app {

class LargestFilesWindow : public QWidget {
    Q_OBJECT
public:
    explicit LargestFilesWindow(QWidget* parent = nullptr);
    ~LargestFilesWindow() override;

    // The files of `list` (a count's; null: none kept) under `directory`;
    // `disk_usage` says which size the count ranked by.
    void show_files(std::shared_ptr<const analysis::LargestFilesList> list, const std::string& directory,
                    bool disk_usage);

    // Move to Trash asks this first (the main window: no run or sort under way).
    void set_action_allowed(std::function<bool()> allowed) { allowed_ = std::move(allowed); }

    QTreeWidget* list() const;
    // The file's full path and folder (ending in '/') of a row of the view.
    std::string path_of(const QTreeWidgetItem* item) const;
    std::string folder_of(const QTreeWidgetItem* item) const;

    void open_folder_of(QTreeWidgetItem* item);
    void copy_path_of(QTreeWidgetItem* item);
    void move_to_trash_of(QTreeWidgetItem* item);

signals:
    // Enter or a double-click: the folder to make current in the main window.
    void folder_chosen(const std::string& folder);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fill();
    void show_menu(const QPoint& at);
    const analysis::LargeFile* file_of(const QTreeWidgetItem* item) const;

    std::unique_ptr<Ui::LargestFilesWindow> ui_;
    std::shared_ptr<const analysis::LargestFilesList> files_;
    std::string directory_;
    bool disk_usage_ = false;
    std::function<bool()> allowed_;
    // Moved to the Trash since the count: shown no more.
    std::set<std::pair<std::uint32_t, std::string>> gone_;
};

}  // namespace app
