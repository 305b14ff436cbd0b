// The Map: a squarified treemap of a directory tree, shaded by depth in the
// palette's own light or dark, names where they fit. It reads the tree only
// through `TreemapTreeSource` and only the nodes big enough to be seen, so a
// resize lays it out again without a count.
#pragma once

#include <QPixmap>
#include <QPoint>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <string>

#include "analysis/treemap_layout.h"

namespace app {

// What the Map shows of a node beyond its size: names and paths are bytes,
// as the file system gives them.
class TreemapTreeSource : public analysis::TreemapSource {
public:
    virtual std::string name(analysis::TreemapNode node) const = 0;
    virtual std::string path(analysis::TreemapNode node) const = 0;
    virtual std::int64_t size(analysis::TreemapNode node) const = 0;   // the subtree's
    virtual std::int64_t files(analysis::TreemapNode node) const = 0;  // the subtree's
    virtual std::int64_t own_files(analysis::TreemapNode node) const = 0;
};

struct TreemapColors {
    QColor fill;
    QColor border;
    QColor text;
};

// A cell's colours at a depth, from the palette: its base's lightness says
// whether the depths get darker (a light palette) or lighter (a dark one);
// the text is the palette's text or base colour, whichever reads better.
TreemapColors treemap_colors(const QPalette& palette, int depth, bool own_files);

// The contrast of two colours as WCAG reckons it, 1 to 21.
double contrast_ratio(const QColor& a, const QColor& b);

class TreemapView : public QWidget {
    Q_OBJECT
public:
    explicit TreemapView(QWidget* parent = nullptr);

    // The source must outlive the view or be replaced first.
    void set_source(const TreemapTreeSource* source, analysis::TreemapNode root);
    // Lays the tree out again: its sizes have changed.
    void refresh();

    void set_highlighted(std::optional<analysis::TreemapNode> node);
    std::optional<analysis::TreemapNode> highlighted() const { return highlighted_; }

    // The directory drawn at a point; a block of files is its directory's.
    std::optional<analysis::TreemapNode> node_at(const QPoint& point) const;
    // The tool tip at a point: the path, then the size and files.
    QString tool_tip_at(const QPoint& point) const;
    const analysis::TreemapLayout& treemap_layout() const;

signals:
    void clicked(quint32 node);
    void activated(quint32 node);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void invalidate();
    void paint_map(QPixmap& pixmap) const;
    int cell_at(const QPoint& point) const;

    const TreemapTreeSource* source_ = nullptr;
    analysis::TreemapNode root_ = 0;
    std::optional<analysis::TreemapNode> highlighted_;
    mutable bool laid_out_ = false;
    mutable analysis::TreemapLayout layout_;
    mutable QPixmap map_;  // the cells as painted, so a highlight or tool tip paints nothing again
};

}  // namespace app
