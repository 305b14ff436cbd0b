// The Map window: the treemap of the kept count under the main window's
// current directory, its current row's directory highlighted. It holds no
// count of its own: the main window tells it what it shows (`follow`), and
// hears back what a click chose or a double-click opened. Its controls are
// in map_window.ui.
#pragma once

#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis/kept_tree.h"
#include "analysis/treemap_layout.h"

namespace Ui {
class MapWindow;
}
class QCloseEvent;
class QKeyEvent;
class QResizeEvent;
class QLabel;

namespace app {

class KeptTreeMap;
class TreemapView;

// What the main window shows as the Map follows it.
struct MapFollow {
    std::shared_ptr<const analysis::KeptTree> tree;  // the last count's, null when none was kept
    std::string counted_root;                        // where that count started
    bool allocated = false;                          // whether it counted disk usage
    bool counting = false;                           // a count is under way
    std::string directory;                           // the directory whose rows the grid shows
    std::string row_directory;                       // the current row's ("" for none)
    std::vector<std::string> gone;                   // moved to the Trash since that count
};

class MapWindow : public QWidget {
    Q_OBJECT
public:
    explicit MapWindow(QWidget* parent = nullptr);
    ~MapWindow() override;

    // Cheap when nothing moved: the map is laid out again only when its tree
    // or root changed, else only the highlight moves.
    void follow(const MapFollow& shown);

    TreemapView* view() const;
    // The map's root in its tree, none while the window shows a message.
    std::optional<analysis::TreemapNode> root() const;
    const KeptTreeMap* source() const { return source_.get(); }
    // What the window says instead of a map; "" when it shows one.
    QString message() const;

signals:
    // A click: the directory of the grid's row the clicked directory lies
    // in (the current directory for its own files).
    void row_chosen(const std::string& directory);
    // A double-click, or Enter on the highlighted directory.
    void directory_opened(const std::string& directory);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void show_message(const QString& text);
    void map_clicked(analysis::TreemapNode node);
    void map_activated(analysis::TreemapNode node);
    void show_directory_line();

    std::unique_ptr<Ui::MapWindow> ui_;
    std::shared_ptr<KeptTreeMap> source_;
    std::optional<analysis::TreemapNode> root_;
    std::size_t gone_seen_ = 0;  // folders gone since the count, as last drawn
    std::optional<analysis::TreemapNode> row_node_;
};

}  // namespace app
