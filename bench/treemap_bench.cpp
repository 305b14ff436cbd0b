// make bench: how long the Map's layout takes for a tree of 300k directories
// (the goal: under 200 ms), bushy, deep and flat, in a full-HD and a 4K window.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <utility>
#include <vector>

#include "analysis/treemap_layout.h"

using namespace analysis;

namespace {

// Children in one array per node, sizes summed up front, as the kept tree
// will hold them.
class SyntheticTree : public TreemapSource {
public:
    // Each node's parent is one of the `window` nodes made before it; with
    // none, the root.
    SyntheticTree(std::size_t nodes, std::size_t window, unsigned seed) {
        std::mt19937 random(seed);
        own_.resize(nodes);
        total_.resize(nodes);
        kids_.resize(nodes);
        std::vector<TreemapNode> parent(nodes, 0);
        for (std::size_t n = 0; n < nodes; ++n) {
            own_[n] = random() % 5 == 0 ? 0 : std::int64_t{1} << (random() % 24);
            total_[n] = own_[n];
            if (n == 0) continue;
            parent[n] = window == 0 ? 0 : static_cast<TreemapNode>(n - 1 - random() % std::min(n, window));
            kids_[parent[n]].push_back(static_cast<TreemapNode>(n));
        }
        for (std::size_t n = nodes; n-- > 1;) total_[parent[n]] += total_[n];
    }

    void children(TreemapNode node, std::vector<TreemapChild>& out) const override {
        for (const TreemapNode kid : kids_[node]) out.push_back({kid, total_[kid]});
    }
    std::int64_t own_size(TreemapNode node) const override { return own_[node]; }

private:
    std::vector<std::int64_t> own_, total_;
    std::vector<std::vector<TreemapNode>> kids_;
};

void measure(const char* what, const SyntheticTree& tree, double w, double h) {
    std::vector<double> ms;
    std::size_t cells = 0;
    for (int run = 0; run < 7; ++run) {
        const auto start = std::chrono::steady_clock::now();
        const TreemapLayout layout = layout_treemap(tree, 0, {0, 0, w, h}, {2, 14, 2});
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        cells = layout.cells.size();
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%-34s %5.0fx%-5.0f %8zu cells  median %7.2f ms  worst %7.2f ms\n", what, w, h, cells,
                ms[ms.size() / 2], ms.back());
}

}  // namespace

int main() {
    constexpr std::size_t kNodes = 300'000;
    const SyntheticTree bushy(kNodes, kNodes, 1);
    const SyntheticTree deep(kNodes, 64, 2);
    const SyntheticTree chain(kNodes, 1, 3);
    const SyntheticTree flat(kNodes, 0, 4);
    std::printf("treemap layout of %zu directories:\n", kNodes);
    for (const auto& [w, h] : {std::pair{1920.0, 1080.0}, std::pair{3840.0, 2160.0}}) {
        measure("bushy (random recursive tree)", bushy, w, h);
        measure("deep (parents among the last 64)", deep, w, h);
        measure("a chain of single children", chain, w, h);
        measure("one folder holding all", flat, w, h);
    }
}
