// A squarified treemap (Bruls, Huizing and van Wijk) of a tree that is only
// read through `TreemapSource`: nested rectangles, each a node's subtree, its
// own files one block beside its children. Pure geometry, so that it can be
// tested and timed without a window.
#pragma once

#include <cstdint>
#include <vector>

namespace analysis {

using TreemapNode = std::uint32_t;

struct TreemapChild {
    TreemapNode node = 0;
    std::int64_t size = 0;  // the child's whole subtree
};

class TreemapSource {
public:
    virtual ~TreemapSource() = default;
    // Appends the node's children, in any order. Asked only of nodes whose
    // rectangle has room for them.
    virtual void children(TreemapNode node, std::vector<TreemapChild>& out) const = 0;
    // The size of the node's own files, laid out as one block beside its
    // children (a node without children is that block).
    virtual std::int64_t own_size(TreemapNode node) const = 0;
};

struct TreemapRect {
    double x = 0, y = 0, w = 0, h = 0;

    bool contains(double px, double py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

struct TreemapOptions {
    double padding = 2;       // between a node's edge and its children
    double label_height = 0;  // a band at the top for the node's name, where there is room for it
    double min_side = 2;      // a rectangle with a shorter side is left out, and what is under it
};

struct TreemapCell {
    TreemapNode node = 0;
    bool own_files = false;  // the node's own files, not the node
    bool labelled = false;   // its top `label_height` holds no children
    int depth = 0;           // the root is 0; a node's own files are one deeper than the node
    std::uint32_t end = 0;   // one past the last cell inside this one
    TreemapRect rect;
};

// The cells in pre-order: a node, then the cells inside it.
struct TreemapLayout {
    std::vector<TreemapCell> cells;

    // The innermost cell holding the point, or -1.
    int cell_at(double x, double y) const;
};

TreemapLayout layout_treemap(const TreemapSource& source, TreemapNode root, const TreemapRect& bounds,
                             const TreemapOptions& options = {});

// Splits `bounds` among the sizes, largest first, in rows that keep the
// rectangles near square; `rects` is in the order of `sizes`, which must be
// sorted largest first. Sizes that round to nothing get empty rectangles.
void squarify(const std::vector<double>& sizes, const TreemapRect& bounds, std::vector<TreemapRect>& rects);

}  // namespace analysis
