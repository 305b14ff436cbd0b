// The Map widget on the offscreen platform: a point finds its directory,
// clicks and double-clicks say which, the tool tip tells path, size and
// files, a resize asks the tree only for what is drawn, and a dark palette
// paints dark cells with readable names.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/row_summary.h"
#include "app/treemap_view.h"
#include "tests/app/window_fixture.h"
#include "tests/support/temp_tree.h"

using namespace analysis;
using namespace app;

namespace {

class FakeSource : public TreemapTreeSource {
public:
    struct Node {
        std::string name;
        TreemapNode parent;
        std::int64_t own;
        std::int64_t own_files;
        std::vector<TreemapNode> kids;
        std::int64_t total = 0;
        std::int64_t files = 0;
    };

    TreemapNode add(TreemapNode parent, std::string name, std::int64_t own, std::int64_t own_files = 1) {
        const auto id = static_cast<TreemapNode>(nodes_.size());
        nodes_.push_back({std::move(name), parent, own, own_files, {}});
        if (id != 0) nodes_[parent].kids.push_back(id);
        return id;
    }
    void sum() {
        for (Node& n : nodes_) n.total = n.own, n.files = n.own_files;
        for (std::size_t i = nodes_.size(); i-- > 1;) {
            nodes_[nodes_[i].parent].total += nodes_[i].total;
            nodes_[nodes_[i].parent].files += nodes_[i].files;
        }
    }

    void children(TreemapNode node, std::vector<TreemapChild>& out) const override {
        ++asked[node];
        for (const TreemapNode kid : nodes_[node].kids) out.push_back({kid, nodes_[kid].total});
    }
    std::int64_t own_size(TreemapNode node) const override { return nodes_[node].own; }
    std::string name(TreemapNode node) const override { return nodes_[node].name; }
    std::string path(TreemapNode node) const override {
        return node == 0 ? nodes_[0].name : path(nodes_[node].parent) + nodes_[node].name + "/";
    }
    std::int64_t size(TreemapNode node) const override { return nodes_[node].total; }
    std::int64_t files(TreemapNode node) const override { return nodes_[node].files; }
    std::int64_t own_files(TreemapNode node) const override { return nodes_[node].own_files; }

    mutable std::map<TreemapNode, int> asked;

private:
    std::vector<Node> nodes_;
};

// The desktop's own set-up stays out of the test.
void use_home(const TempTree& home) {
    setenv("HOME", home.root().c_str(), 1);
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
        setenv(name, home.root().c_str(), 1);
}

QPalette dark_palette() {
    QPalette p;
    p.setColor(QPalette::Window, QColor(0x20, 0x20, 0x24));
    p.setColor(QPalette::WindowText, QColor(0xe8, 0xe8, 0xe8));
    p.setColor(QPalette::Base, QColor(0x18, 0x18, 0x1c));
    p.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
    p.setColor(QPalette::Highlight, QColor(0x3d, 0xae, 0xe9));
    return p;
}

QPalette light_palette() {
    QPalette p;
    p.setColor(QPalette::Window, QColor(0xef, 0xef, 0xef));
    p.setColor(QPalette::WindowText, Qt::black);
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::Text, Qt::black);
    p.setColor(QPalette::Highlight, QColor(0x30, 0x8c, 0xc6));
    return p;
}

// /t/ holding a (300 bytes), b (100 bytes) and 100 bytes of its own, in a
// view wide enough that a lies left of b.
class TreemapViewTest : public testing::Test {
protected:
    void SetUp() override {
        source.add(0, "/t/", 100, 2);
        a = source.add(0, "a", 300, 3);
        b = source.add(0, "b", 100, 4);
        source.sum();
        view.resize(500, 200);
        view.set_source(&source, 0);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }

    QPoint centre_of(TreemapNode node) const {
        for (const TreemapCell& cell : view.treemap_layout().cells)
            if (cell.node == node && !cell.own_files)
                return QPoint(int(cell.rect.x + cell.rect.w / 2), int(cell.rect.y + cell.rect.h * 3 / 4));
        ADD_FAILURE() << "node " << node << " not drawn";
        return {};
    }

    TempTree home;
    QApplication& application = (use_home(home), test_application());
    FakeSource source;
    TreemapNode a = 0, b = 0;
    TreemapView view;
};

TEST_F(TreemapViewTest, PointsFindTheirDirectory) {
    EXPECT_EQ(view.node_at(QPoint(80, 150)), a);  // the left three fifths
    EXPECT_EQ(view.node_at(QPoint(350, 60)), b);
    EXPECT_EQ(view.node_at(QPoint(1, 1)), 0u);  // the root's own border
    EXPECT_EQ(view.node_at(QPoint(-3, 10)), std::nullopt);
    EXPECT_EQ(view.node_at(QPoint(500, 10)), std::nullopt);
    // The block of the root's own files is the root's.
    for (const TreemapCell& cell : view.treemap_layout().cells)
        if (cell.own_files) {
            EXPECT_EQ(view.node_at(QPoint(int(cell.rect.x + 5), int(cell.rect.y + 5))), 0u);
        }
}

TEST_F(TreemapViewTest, ClickSelectsAndDoubleClickActivates) {
    QSignalSpy clicked(&view, &TreemapView::clicked);
    QSignalSpy activated(&view, &TreemapView::activated);
    QTest::mouseClick(&view, Qt::LeftButton, {}, centre_of(b));
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked.at(0).at(0).toUInt(), b);
    EXPECT_EQ(view.highlighted(), b);
    EXPECT_EQ(activated.count(), 0);
    QTest::mouseDClick(&view, Qt::LeftButton, {}, centre_of(a));
    ASSERT_EQ(activated.count(), 1);
    EXPECT_EQ(activated.at(0).at(0).toUInt(), a);
}

TEST_F(TreemapViewTest, ToolTipTellsPathSizeAndFiles) {
    EXPECT_EQ(view.tool_tip_at(centre_of(a)), QStringLiteral("/t/a/\n300 bytes, 3 files"));
    EXPECT_EQ(view.tool_tip_at(QPoint(1, 1)), QStringLiteral("/t/\n500 bytes, 9 files"));
    EXPECT_EQ(view.tool_tip_at(QPoint(-1, -1)), QString());
}

// A resize lays the map out for the new size, asking only for the nodes it
// draws: the thousand tiny folders under a small one are never listed.
TEST_F(TreemapViewTest, ResizeAsksOnlyForDrawnNodes) {
    source.add(0, "big", 10'000'000);
    const TreemapNode tiny = source.add(b, "tiny", 1);
    for (int i = 0; i < 1000; ++i) source.add(tiny, "leaf" + std::to_string(i), 1);
    source.sum();
    view.refresh();
    view.resize(300, 150);
    QTest::qWait(20);
    source.asked.clear();
    view.resize(260, 120);
    const TreemapLayout& layout = view.treemap_layout();
    ASSERT_FALSE(layout.cells.empty());
    EXPECT_EQ(layout.cells[0].rect.w, 260);
    EXPECT_EQ(layout.cells[0].rect.h, 120);
    std::set<TreemapNode> drawn;
    for (const TreemapCell& cell : layout.cells) drawn.insert(cell.node);
    for (const auto& [node, times] : source.asked) {
        EXPECT_TRUE(drawn.count(node)) << node;
        EXPECT_EQ(times, 1) << node;
    }
    EXPECT_EQ(source.asked.count(tiny), 0u);
}

// What is painted, read back: in a dark palette the cells are dark and the
// palette's light text reads on them; in a light one the other way round.
TEST_F(TreemapViewTest, CellsReadInDarkAndLightPalettes) {
    for (const QPalette& palette : {dark_palette(), light_palette()}) {
        const bool dark = palette.color(QPalette::Base).lightnessF() < 0.5;
        SCOPED_TRACE(dark ? "dark" : "light");
        view.setPalette(palette);
        const QImage shot = view.grab().toImage();
        const QColor painted = shot.pixelColor(centre_of(a) + QPoint(0, 10));
        EXPECT_EQ(painted.lightnessF() < 0.5, dark) << painted.name().toStdString();
        EXPECT_GE(contrast_ratio(painted, palette.color(QPalette::Text)), 4.5) << painted.name().toStdString();
        for (int depth = 0; depth < 12; ++depth) {
            for (const bool own : {false, true}) {
                const TreemapColors colours = treemap_colors(palette, depth, own);
                EXPECT_EQ(colours.text, palette.color(QPalette::Text)) << depth;
                EXPECT_GE(contrast_ratio(colours.text, colours.fill), 4.5) << depth;
                EXPECT_GE(contrast_ratio(colours.border, colours.fill), 1.3) << depth;
            }
            EXPECT_NE(treemap_colors(palette, depth, false).fill, treemap_colors(palette, depth + 1, false).fill);
        }
    }
}

// The highlighted directory is outlined in the palette's highlight colour.
TEST_F(TreemapViewTest, HighlightOutlinesTheNode) {
    view.setPalette(light_palette());
    view.set_highlighted(b);
    const QImage shot = view.grab().toImage();
    const TreemapRect r = [&] {
        for (const TreemapCell& cell : view.treemap_layout().cells)
            if (cell.node == b && !cell.own_files) return cell.rect;
        return TreemapRect{};
    }();
    const QColor edge = shot.pixelColor(int(r.x + 1.5), int(r.y + r.h / 2));
    EXPECT_EQ(edge, light_palette().color(QPalette::Highlight)) << edge.name().toStdString();
}

}  // namespace
