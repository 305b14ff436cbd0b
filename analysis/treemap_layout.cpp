// The squarified treemap. One pass over the tree, depth first with a stack
// of its own (a chain of single children is as deep as the tree), asking the
// source only about nodes that are drawn.
#include "analysis/treemap_layout.h"

#include <algorithm>

namespace analysis {

namespace {

// The worse of the longest and the shortest rectangle's aspect ratio in a row
// of areas summing to `sum` along a side of length `side`.
double worst_ratio(double largest, double smallest, double sum, double side) {
    const double side2 = side * side, sum2 = sum * sum;
    return std::max(side2 * largest / sum2, sum2 / (side2 * smallest));
}

struct Pending {
    TreemapNode node;
    bool own_files;
    int depth;
    TreemapRect rect;
};

struct Item {
    TreemapNode node;
    std::int64_t size;
    bool own_files;
};

}  // namespace

void squarify(const std::vector<double>& sizes, const TreemapRect& bounds, std::vector<TreemapRect>& rects) {
    const std::size_t n = sizes.size();
    rects.assign(n, TreemapRect{bounds.x, bounds.y, 0, 0});
    double total = 0;
    for (const double size : sizes) total += std::max(size, 0.0);
    if (total <= 0 || bounds.w <= 0 || bounds.h <= 0) return;
    const double scale = bounds.w * bounds.h / total;
    TreemapRect free = bounds;
    std::size_t i = 0;
    while (i < n && sizes[i] > 0) {
        const double side = std::min(free.w, free.h);
        if (side <= 0) break;
        // Grow the row while its worst rectangle gets no worse.
        const double largest = sizes[i] * scale;
        double sum = largest;
        double worst = worst_ratio(largest, largest, sum, side);
        std::size_t j = i + 1;
        for (; j < n && sizes[j] > 0; ++j) {
            const double area = sizes[j] * scale;
            const double next = worst_ratio(largest, area, sum + area, side);
            if (next > worst) break;
            worst = next;
            sum += area;
        }
        // The last row takes what is left, so that rounding leaves no gap.
        const bool last = j == n || sizes[j] <= 0;
        if (free.w >= free.h) {
            const double thickness = last ? free.w : std::min(free.w, sum / free.h);
            double y = free.y;
            for (std::size_t k = i; k < j; ++k) {
                const double h = k + 1 == j ? free.y + free.h - y : sizes[k] * scale / thickness;
                rects[k] = {free.x, y, thickness, h};
                y += h;
            }
            free.x += thickness;
            free.w = std::max(0.0, free.w - thickness);
        } else {
            const double thickness = last ? free.h : std::min(free.h, sum / free.w);
            double x = free.x;
            for (std::size_t k = i; k < j; ++k) {
                const double w = k + 1 == j ? free.x + free.w - x : sizes[k] * scale / thickness;
                rects[k] = {x, free.y, w, thickness};
                x += w;
            }
            free.y += thickness;
            free.h = std::max(0.0, free.h - thickness);
        }
        i = j;
    }
}

TreemapLayout layout_treemap(const TreemapSource& source, TreemapNode root, const TreemapRect& bounds,
                             const TreemapOptions& options) {
    TreemapLayout layout;
    const double min_side = options.min_side;
    const auto drawn = [&](const TreemapRect& r) { return r.w >= min_side && r.h >= min_side; };
    if (!drawn(bounds)) return layout;

    std::vector<Pending> stack{{root, false, 0, bounds}};
    std::vector<TreemapChild> children;
    std::vector<Item> items;
    std::vector<double> sizes;
    std::vector<TreemapRect> rects;
    while (!stack.empty()) {
        const Pending cell = stack.back();
        stack.pop_back();
        layout.cells.push_back({cell.node, cell.own_files, false, cell.depth, 0, cell.rect});
        if (cell.own_files) continue;

        TreemapRect inner{cell.rect.x + options.padding, cell.rect.y + options.padding,
                          cell.rect.w - 2 * options.padding, cell.rect.h - 2 * options.padding};
        if (options.label_height > 0 && inner.h >= 2 * options.label_height && inner.w >= 2 * options.label_height) {
            layout.cells.back().labelled = true;
            inner.y += options.label_height;
            inner.h -= options.label_height;
        }
        if (!drawn(inner)) continue;

        children.clear();
        source.children(cell.node, children);
        items.clear();
        for (const TreemapChild& child : children)
            if (child.size > 0) items.push_back({child.node, child.size, false});
        // A node with nothing else inside is its own files' block already.
        if (items.empty()) continue;
        if (const std::int64_t own = source.own_size(cell.node); own > 0) items.push_back({cell.node, own, true});
        std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.size > b.size; });

        sizes.clear();
        for (const Item& item : items) sizes.push_back(static_cast<double>(item.size));
        squarify(sizes, inner, rects);
        // Reversed, so that the largest comes off the stack first.
        for (std::size_t k = items.size(); k-- > 0;)
            if (drawn(rects[k])) stack.push_back({items[k].node, items[k].own_files, cell.depth + 1, rects[k]});
    }

    // Each cell's end is where the next cell no deeper than it begins.
    std::vector<std::uint32_t> open;
    const auto count = static_cast<std::uint32_t>(layout.cells.size());
    for (std::uint32_t i = 0; i < count; ++i) {
        while (!open.empty() && layout.cells[open.back()].depth >= layout.cells[i].depth) {
            layout.cells[open.back()].end = i;
            open.pop_back();
        }
        open.push_back(i);
    }
    for (const std::uint32_t i : open) layout.cells[i].end = count;
    return layout;
}

int TreemapLayout::cell_at(double x, double y) const {
    if (cells.empty() || !cells[0].rect.contains(x, y)) return -1;
    std::uint32_t found = 0;
    for (bool deeper = true; deeper;) {
        deeper = false;
        for (std::uint32_t child = found + 1; child < cells[found].end; child = cells[child].end) {
            if (cells[child].rect.contains(x, y)) {
                found = child;
                deeper = true;
                break;
            }
        }
    }
    return static_cast<int>(found);
}

}  // namespace analysis
