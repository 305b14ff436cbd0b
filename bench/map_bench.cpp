// make bench: how long the Map takes to lay out and paint a tree of 300k
// directories (the goal: under 200 ms), on whatever platform Qt is given.
// With --shot PREFIX it shows a smaller tree in a window, in a light and a
// dark palette, and saves the screen as PREFIX-light.png and PREFIX-dark.png.
#include <QApplication>
#include <QPalette>
#include <QPixmap>
#include <QScreen>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "app/treemap_view.h"

using namespace analysis;

namespace {

// A directory tree held in one vector, where a node's id is its index and node 0 is the root. A
// parent's index is always lower than its children's; the summing in the constructor and the end
// of the recursion in path() both rest on that.
class SyntheticTree : public app::TreemapTreeSource {
public:
    SyntheticTree(std::size_t nodes, unsigned seed) {
        std::mt19937 random(seed);
        static const char* const words[] = {"src", "docs",  "build",        "cache",  "photos", "2024",   "music",
                                            "lib", "share", "node_modules", "assets", "backup", "videos", "tmp"};
        nodes_.resize(nodes);
        for (std::size_t n = 0; n < nodes; ++n) {
            Node& node = nodes_[n];
            node.name =
                n == 0 ? "/home/larch/" : std::string(words[random() % std::size(words)]) + "-" + std::to_string(n);
            // About one directory in five holds no bytes of its own. The others get a power of two
            // from 1 to 2^25 (32 MiB), so sizes spread evenly over magnitudes instead of crowding
            // near the top.
            node.own = random() % 5 == 0 ? 0 : std::int64_t{1} << (random() % 26);
            node.own_files = node.own ? 1 + random() % 40 : 0;
            node.total = node.own;
            node.files = node.own_files;
            if (n == 0) continue;
            // Any earlier node may be the parent, so node 1 always hangs under the root and no
            // cycle can form. The root has to be skipped above, since random() % 0 is undefined.
            node.parent = static_cast<TreemapNode>(random() % n);
            nodes_[node.parent].kids.push_back(static_cast<TreemapNode>(n));
        }
        // Going from the last node down, each node's total is complete before it is added to its
        // parent's. In a chain 0, 1, 2 with own sizes 4, 2 and 1, node 1 becomes 3 and then node 0
        // becomes 7. The loop body stops at node 1, so the root is never added to itself.
        for (std::size_t n = nodes; n-- > 1;) {
            nodes_[nodes_[n].parent].total += nodes_[n].total;
            nodes_[nodes_[n].parent].files += nodes_[n].files;
        }
    }

    void children(TreemapNode node, std::vector<TreemapChild>& out) const override {
        // Appends to `out` without clearing it, and gives each child the total of its whole
        // subtree, not its own bytes.
        for (const TreemapNode kid : nodes_[node].kids) out.push_back({kid, nodes_[kid].total});
    }
    std::int64_t own_size(TreemapNode node) const override { return nodes_[node].own; }
    std::string name(TreemapNode node) const override { return nodes_[node].name; }
    std::string path(TreemapNode node) const override {
        // The root's name already ends in a slash, so a child src-1 of the root becomes
        // /home/larch/src-1/ with no doubled separator.
        return node == 0 ? nodes_[0].name : path(nodes_[node].parent) + nodes_[node].name + "/";
    }
    std::int64_t size(TreemapNode node) const override { return nodes_[node].total; }
    std::int64_t files(TreemapNode node) const override { return nodes_[node].files; }
    std::int64_t own_files(TreemapNode node) const override { return nodes_[node].own_files; }

private:
    struct Node {
        std::string name;
        TreemapNode parent = 0;
        std::int64_t own = 0, own_files = 0, total = 0, files = 0;
        std::vector<TreemapNode> kids;
    };
    std::vector<Node> nodes_;
};

QPalette dark_palette() {
    QPalette p(QColor(0x2a, 0x2e, 0x32));
    p.setColor(QPalette::Base, QColor(0x1b, 0x1e, 0x20));
    p.setColor(QPalette::Text, QColor(0xfc, 0xfc, 0xfc));
    p.setColor(QPalette::WindowText, QColor(0xfc, 0xfc, 0xfc));
    p.setColor(QPalette::Highlight, QColor(0x3d, 0xae, 0xe9));
    return p;
}

void measure(const SyntheticTree& tree, int w, int h) {
    app::TreemapView view;
    view.set_source(&tree, 0);
    std::vector<double> ms;
    std::size_t cells = 0;
    // The width alternates between w and w + 1, so two runs in a row never have the same size.
    for (int run = 0; run < 7; ++run) {
        view.resize(w + run % 2, h);  // a new size each run: laid out and painted afresh
        const auto start = std::chrono::steady_clock::now();
        // The view is never shown; grab() renders it into a pixmap. The pixmap lives until the end
        // of the loop body, so freeing it falls outside the measured time.
        const QPixmap painted = view.grab();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        cells = view.treemap_layout().cells.size();
    }
    std::sort(ms.begin(), ms.end());
    // With seven sorted times, index 7 / 2 = 3 is the middle one.
    std::printf("map of %d x %d: %zu cells, layout and paint median %.1f ms, worst %.1f ms\n", w, h, cells,
                ms[ms.size() / 2], ms.back());
}

int shoot(const char* prefix) {
    const SyntheticTree tree(4000, 5);
    for (const bool dark : {false, true}) {
        app::TreemapView view;
        view.setWindowTitle("Map");
        if (dark) view.setPalette(dark_palette());
        view.set_source(&tree, 0);
        // Node 3 is highlighted only when its subtree holds bytes; otherwise node 1 is taken.
        view.set_highlighted(tree.size(3) > 0 ? 3 : 1);
        view.resize(900, 560);
        view.move(0, 0);
        view.show();
        if (!QTest::qWaitForWindowExposed(&view)) return 1;
        // Exposure says only that the window is on the screen, so events run a little longer to
        // let its painting arrive before the capture.
        QTest::qWait(300);
        const std::string file = std::string(prefix) + (dark ? "-dark.png" : "-light.png");
        // Window 0 stands for the whole screen, not just the view, so whatever else is on the
        // screen ends up in the picture too.
        if (!view.screen()->grabWindow(0).save(QString::fromStdString(file))) return 1;
        std::printf("%s\n", file.c_str());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--shot") == 0) return shoot(argv[2]);
    // Built once, outside the timing, and shared by the three sizes, so their figures differ by
    // the view's size and not by the data.
    const SyntheticTree tree(300'000, 1);
    std::printf("map of 300000 directories\n");
    measure(tree, 1280, 800);
    measure(tree, 1920, 1080);
    measure(tree, 3840, 2160);
    return 0;
}
