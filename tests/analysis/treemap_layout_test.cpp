// The treemap as geometry: each rectangle's area is its share of its parent,
// siblings never overlap, children stay inside, the rectangles are near
// square, and what is too small to see is neither laid out nor asked for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "analysis/treemap_layout.h"
#include "tests/support/case_name.h"

using namespace analysis;

namespace {

// A tree in arrays: node 0 is the root, a parent comes before its children.
class FakeTree : public TreemapSource {
public:
    // The parent of the first node is ignored, since node 0 is the root. A later parent must
    // already be in the tree, because it indexes kids_. Until sum() runs, total_ holds only each
    // node's own size.
    TreemapNode add(TreemapNode parent, std::int64_t own) {
        const auto node = static_cast<TreemapNode>(own_.size());
        own_.push_back(own);
        total_.push_back(own);
        kids_.emplace_back();
        // Without this test the root would be listed as its own child, and a walk down the tree
        // would not end.
        if (node != 0) kids_[parent].push_back(node);
        parent_.push_back(node == 0 ? 0 : parent);
        return node;
    }
    // Subtree sizes, once every node is added.
    void sum() {
        // Runs from the last node to node 1, so a node's total is complete before it is added to
        // its parent's. With ten children of size 1 under a node of size 1, that node reaches 11
        // before the root receives it. The root is left out, as its parent_ entry is itself. A
        // second call would count sizes twice.
        for (std::size_t n = own_.size(); n-- > 1;) total_[parent_[n]] += total_[n];
    }

    // Appends to out without clearing it, and passes on children of size zero too, so leaving
    // those out is up to the layout.
    void children(TreemapNode node, std::vector<TreemapChild>& out) const override {
        ++asked_[node];
        for (const TreemapNode kid : kids_[node]) out.push_back({kid, total_[kid]});
    }
    std::int64_t own_size(TreemapNode node) const override { return own_[node]; }

    std::int64_t total(TreemapNode node) const { return total_[node]; }
    std::size_t size() const { return own_.size(); }
    // Looks before reading, because at() throws for a node that was never asked for.
    int asked(TreemapNode node) const { return asked_.count(node) ? asked_.at(node) : 0; }
    std::size_t asked_nodes() const { return asked_.size(); }

private:
    std::vector<std::int64_t> own_, total_;
    std::vector<std::vector<TreemapNode>> kids_;
    std::vector<TreemapNode> parent_;
    // Mutable because children() is const yet counts its calls. Only nodes asked for get an entry,
    // so the map's size is the number of distinct nodes asked.
    mutable std::map<TreemapNode, int> asked_;
};

// Each node's parent is one of the `window` nodes made before it: a small
// window makes a deep tree, a window as large as the tree a bushy one.
FakeTree random_tree(std::size_t nodes, unsigned seed, std::size_t window) {
    // The standard fixes this generator's sequence, and the plain modulo below keeps it, so a seed
    // gives the same tree everywhere.
    std::mt19937 random(seed);
    FakeTree tree;
    tree.add(0, 0);
    for (std::size_t n = 1; n < nodes; ++n) {
        // Keeps the parent among existing nodes: for n = 5 and a window of 3 it is 4, 3 or 2, and
        // for n = 1 it is 0. The window must not be zero.
        const auto back = std::min(n, window);
        const auto parent = static_cast<TreemapNode>(n - 1 - random() % back);
        // About one node in five is empty; the others get a power of two from 1 to 2^23, so
        // siblings differ widely in size.
        const std::int64_t own = random() % 5 == 0 ? 0 : std::int64_t{1} << (random() % 24);
        tree.add(parent, own);
    }
    tree.sum();
    return tree;
}

double area(const TreemapRect& r) { return r.w * r.h; }

double overlap(const TreemapRect& a, const TreemapRect& b) {
    const double w = std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x);
    const double h = std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y);
    // Both extents are tested, since two negative ones, from rectangles apart on both axes, would
    // multiply to a positive area. Rectangles that only touch give 0.
    return w > 0 && h > 0 ? w * h : 0;
}

double aspect(const TreemapRect& r) { return std::max(r.w / r.h, r.h / r.w); }

// Cells lie in preorder, and end is one past a cell's last descendant, so jumping to end skips
// grandchildren. If cell 0 ends at 5, cell 1 at 3 and cell 3 at 5, the children of 0 are 1 and 3.
std::vector<std::uint32_t> child_cells(const TreemapLayout& layout, std::uint32_t cell) {
    std::vector<std::uint32_t> out;
    for (std::uint32_t c = cell + 1; c < layout.cells[cell].end; c = layout.cells[c].end) out.push_back(c);
    return out;
}

struct Shape {
    std::string what;
    TreemapRect bounds;
    TreemapOptions options;
    std::size_t nodes;
    std::size_t window;
};

class TreemapGeometry : public testing::TestWithParam<Shape> {};

TEST_P(TreemapGeometry, SharesInsideAndApart) {
    const Shape& shape = GetParam();
    for (unsigned seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const FakeTree tree = random_tree(shape.nodes, seed, shape.window);
        const TreemapLayout layout = layout_treemap(tree, 0, shape.bounds, shape.options);
        ASSERT_FALSE(layout.cells.empty());
        EXPECT_EQ(layout.cells[0].rect.w, shape.bounds.w);
        // Counts the shares checked, so that a layout with hardly any children cannot pass by
        // skipping the loops.
        std::size_t compared = 0;
        for (std::uint32_t c = 0; c < layout.cells.size(); ++c) {
            const TreemapCell& parent = layout.cells[c];
            EXPECT_GE(parent.rect.w, shape.options.min_side);
            EXPECT_GE(parent.rect.h, shape.options.min_side);
            const auto kids = child_cells(layout, c);
            if (kids.empty()) continue;
            // A cell for a folder's own files is a leaf.
            ASSERT_FALSE(parent.own_files);
            double drawn_size = 0, drawn_area = 0;
            for (const std::uint32_t k : kids) {
                const TreemapCell& kid = layout.cells[k];
                EXPECT_EQ(kid.depth, parent.depth + 1);
                // These four bounds are strict: a child may not even touch its parent's edge.
                EXPECT_GT(kid.rect.x, parent.rect.x);
                EXPECT_GT(kid.rect.y, parent.rect.y);
                EXPECT_LT(kid.rect.x + kid.rect.w, parent.rect.x + parent.rect.w);
                EXPECT_LT(kid.rect.y + kid.rect.h, parent.rect.y + parent.rect.h);
                for (const std::uint32_t other : kids)
                    if (other != k) {
                        EXPECT_LE(overlap(kid.rect, layout.cells[other].rect), 1e-6);
                    }
                // An own-files cell carries its folder's node, so its size is the folder's own
                // size; total() would count the subfolders as well.
                drawn_size += static_cast<double>(kid.own_files ? tree.own_size(kid.node) : tree.total(kid.node));
                drawn_area += area(kid.rect);
            }
            // Area per byte is the same for every drawn sibling.
            for (const std::uint32_t k : kids) {
                const TreemapCell& kid = layout.cells[k];
                const double size = static_cast<double>(kid.own_files ? tree.own_size(kid.node) : tree.total(kid.node));
                // Shares are taken among drawn siblings only, since those too small to draw are
                // missing from both sums.
                EXPECT_NEAR(area(kid.rect) / drawn_area, size / drawn_size, 1e-6);
                ++compared;
            }
        }
        EXPECT_GT(compared, 50u);
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, TreemapGeometry,
                         testing::Values(Shape{"wide window", {0, 0, 1600, 900}, {}, 3000, 3000},
                                         Shape{"tall window and deep tree", {10, 20, 300, 2000}, {}, 3000, 3},
                                         Shape{"name bands", {0, 0, 1200, 800}, {3, 16, 2}, 2000, 200},
                                         Shape{"no padding", {0.5, 0.5, 999, 999}, {0.5, 0, 1}, 5000, 100}),
                         NameByWhat());

TEST(TreemapLayout, SquarifiedRectanglesAreNearSquare) {
    FakeTree equal;
    equal.add(0, 0);
    for (int i = 0; i < 16; ++i) equal.add(0, 100);
    equal.sum();
    // An inset of 2 on each side leaves 400 by 400, room for sixteen squares of 100 by 100.
    const TreemapLayout grid = layout_treemap(equal, 0, {0, 0, 404, 404}, {2, 0, 2});
    ASSERT_EQ(grid.cells.size(), 17u);
    for (std::size_t c = 1; c < grid.cells.size(); ++c) EXPECT_LE(aspect(grid.cells[c].rect), 1.5) << c;

    // Sizes over two orders of magnitude: slicing would give slivers.
    std::mt19937 random(7);
    FakeTree mixed;
    mixed.add(0, 0);
    for (int i = 0; i < 300; ++i) mixed.add(0, 1 + random() % 100);
    mixed.sum();
    const TreemapLayout layout = layout_treemap(mixed, 0, {0, 0, 1600, 900}, {2, 0, 2});
    // All 300 must be drawn for the averages below. Sizes add up to roughly 15,000 over 1.4
    // million square units, so even size 1 gets an area of about 90.
    ASSERT_EQ(layout.cells.size(), 301u);
    double sum = 0, worst = 0;
    for (std::size_t c = 1; c < layout.cells.size(); ++c) {
        sum += aspect(layout.cells[c].rect);
        worst = std::max(worst, aspect(layout.cells[c].rect));
    }
    EXPECT_LT(sum / 300, 1.6);
    EXPECT_LT(worst, 4.0);
}

TEST(TreemapLayout, OneChildFillsItsParentsInside) {
    FakeTree tree;
    tree.add(0, 0);
    tree.add(0, 50);
    tree.sum();
    // The inset of 3 is taken from both sides: 100 - 6 = 94 and 60 - 6 = 54.
    const TreemapLayout layout = layout_treemap(tree, 0, {0, 0, 100, 60}, {3, 0, 2});
    ASSERT_EQ(layout.cells.size(), 2u);
    const TreemapRect r = layout.cells[1].rect;
    EXPECT_DOUBLE_EQ(r.x, 3);
    EXPECT_DOUBLE_EQ(r.y, 3);
    EXPECT_DOUBLE_EQ(r.w, 94);
    EXPECT_DOUBLE_EQ(r.h, 54);
    EXPECT_EQ(layout.cells[1].node, 1u);
    EXPECT_FALSE(layout.cells[1].own_files);
}

TEST(TreemapLayout, EmptyAndZeroSizeNodesTakeNoRoom) {
    FakeTree tree;
    tree.add(0, 10);  // the root's own files
    tree.add(0, 0);   // an empty folder
    tree.add(0, 30);  // a folder with files
    tree.add(1, 0);   // inside the empty one
    tree.sum();
    const TreemapLayout layout = layout_treemap(tree, 0, {0, 0, 200, 100});
    ASSERT_EQ(layout.cells.size(), 3u);
    EXPECT_EQ(layout.cells[1].node, 2u);
    EXPECT_FALSE(layout.cells[1].own_files);
    // The root's own files appear as a cell with the root's node again, told apart by own_files.
    EXPECT_EQ(layout.cells[2].node, 0u);
    EXPECT_TRUE(layout.cells[2].own_files);
    EXPECT_NEAR(area(layout.cells[1].rect), 3 * area(layout.cells[2].rect), 1e-6);
    EXPECT_EQ(tree.asked(1), 0);

    FakeTree nothing;
    nothing.add(0, 0);
    nothing.sum();
    const TreemapLayout lone = layout_treemap(nothing, 0, {0, 0, 50, 50});
    ASSERT_EQ(lone.cells.size(), 1u);
    EXPECT_EQ(lone.cells[0].end, 1u);
    // A width of 1.5 is under the default minimum side, so even the root is dropped and cells[0]
    // does not exist.
    EXPECT_TRUE(layout_treemap(nothing, 0, {0, 0, 1.5, 50}).cells.empty());
}

// A folder too small to see is left out with all it holds; its children are
// never asked for.
TEST(TreemapLayout, TinyRectanglesAndWhatIsUnderThemAreSkipped) {
    FakeTree tree;
    tree.add(0, 0);
    const TreemapNode big = tree.add(0, 1'000'000);
    const TreemapNode tiny = tree.add(0, 1);
    for (int i = 0; i < 10; ++i) tree.add(tiny, 1);
    tree.sum();
    const TreemapLayout layout = layout_treemap(tree, 0, {0, 0, 300, 200});
    // The root and big only. A folder holding nothing but its own files gets no separate cell for
    // them.
    ASSERT_EQ(layout.cells.size(), 2u);
    EXPECT_EQ(layout.cells[1].node, big);
    // Its total of 11 in 1,000,011 earns under one square unit of the 60,000.
    EXPECT_EQ(tree.asked(tiny), 0);
}

// A tree of 300k nodes: only what is drawn is asked for, and a point is
// found in the innermost cell holding it, as a search of every cell finds it.
TEST(TreemapLayout, LargeTreeAsksOnlyForDrawnNodes) {
    const FakeTree tree = random_tree(300'000, 11, 300'000);
    const TreemapLayout layout = layout_treemap(tree, 0, {0, 0, 1920, 1080}, {2, 14, 2});
    ASSERT_GT(layout.cells.size(), 1000u);
    std::size_t folders = 0;
    for (const TreemapCell& cell : layout.cells) {
        if (!cell.own_files) ++folders;
        // An own-files cell repeats its folder's node, which is checked at the folder's cell.
        if (cell.own_files) continue;
        EXPECT_LE(tree.asked(cell.node), 1);
    }
    // The loop above sees drawn nodes only; this bounds the number of distinct nodes asked over
    // the whole tree.
    EXPECT_LE(tree.asked_nodes(), folders);

    std::mt19937 random(3);
    for (int i = 0; i < 300; ++i) {
        // Steps of a tenth, up to 1919.9 and 1079.9, keep each point within the bounds.
        const double x = random() % 19200 / 10.0, y = random() % 10800 / 10.0;
        int expected = -1;
        for (std::size_t c = 0; c < layout.cells.size(); ++c)
            if (layout.cells[c].rect.contains(x, y)) expected = static_cast<int>(c);
        EXPECT_EQ(layout.cell_at(x, y), expected) << x << "," << y;
    }
    EXPECT_EQ(layout.cell_at(-1, 5), -1);
    // The right edge is outside: x = 1920 belongs to no cell.
    EXPECT_EQ(layout.cell_at(1920, 5), -1);
}

}  // namespace
