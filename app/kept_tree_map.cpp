/*
 * Answers treemap queries from a directory tree kept by a count, with the tree's indexes serving
 * as nodes. The tree is shared and never altered: directories that have since gone are noted in
 * gone_, and their totals are subtracted whenever a size or file count is asked for. drawn() is
 * the gate those queries pass first, giving 0 for what is not shown. One flag, fixed at
 * construction, picks allocated or plain bytes throughout.
 */
#include "app/kept_tree_map.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/path.h"

namespace app {

using analysis::KeptDir;
using analysis::kKeptNone;
using analysis::TreemapNode;

KeptTreeMap::KeptTreeMap(std::shared_ptr<const analysis::KeptTree> tree, std::string root, bool allocated)
    : tree_(tree ? std::move(tree) : std::make_shared<analysis::KeptTree>()),
      root_(platform::without_trailing_slashes(std::move(root))),
      allocated_(allocated) {}

std::optional<TreemapNode> KeptTreeMap::node_of(const std::string& directory) const {
    // An empty tree has no node 0, so even the root directory has no node then.
    if (tree_->size() == 0 || root_.empty()) return std::nullopt;
    const std::string dir = platform::without_trailing_slashes(directory);
    if (dir == root_) return 0;
    const std::string prefix = platform::with_trailing_slash(root_);
    if (dir.size() <= prefix.size() || dir.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    // The tree is searched by the path relative to the root: with root "/home", "/home/a/b" is
    // looked up as "a/b".
    const std::uint32_t found = tree_->find(std::string_view(dir).substr(prefix.size()));
    if (found == kKeptNone) return std::nullopt;
    return found;
}

bool KeptTreeMap::leave_out(TreemapNode node) {
    if (std::find(gone_.begin(), gone_.end(), node) != gone_.end()) return false;
    // Just the directory itself is noted. Its descendants drop out of the map because children()
    // no longer lists it, its size now being 0.
    gone_.push_back(node);
    return true;
}

// A directory not entered holds nothing of its own to show.
bool KeptTreeMap::drawn(TreemapNode node) const {
    if (tree_->dir(node).flags & (analysis::kDirExcluded | analysis::kDirOtherMount)) return false;
    return gone_.empty() || std::find(gone_.begin(), gone_.end(), node) == gone_.end();
}

void KeptTreeMap::children(TreemapNode node, std::vector<analysis::TreemapChild>& out) const {
    // Children occupy consecutive indexes, `last` excluded. Those of size 0 are skipped, which
    // covers gone, unentered and empty directories alike. Results are appended, so `out` is not
    // cleared first.
    const auto [first, last] = tree_->children(node);
    for (std::uint32_t child = first; child < last; ++child) {
        const std::int64_t bytes = size(child);
        if (bytes > 0) out.push_back({child, bytes});
    }
}

std::int64_t KeptTreeMap::own_size(TreemapNode node) const {
    if (!drawn(node)) return 0;
    const KeptDir& dir = tree_->dir(node);
    return allocated_ ? dir.own_allocated : dir.own_bytes;
}

std::string KeptTreeMap::name(TreemapNode node) const {
    // Nodes below tops() have no parent name to stand beside, so they are labelled with their full
    // path.
    if (node < tree_->tops()) return path(node);
    return std::string(tree_->name(node));
}

std::string KeptTreeMap::path(TreemapNode node) const {
    std::vector<std::string_view> names;
    std::uint32_t at = node;
    // Climbs to a top, collecting names innermost first, hence the reverse walk when joining: "b",
    // "a" on "/home" gives "/home/a/b".
    for (; at != kKeptNone && at >= tree_->tops(); at = tree_->dir(at).parent) names.push_back(tree_->name(at));
    std::string path = at == 0 ? root_ : platform::without_trailing_slashes(std::string(tree_->name(at)));
    for (auto name = names.rbegin(); name != names.rend(); ++name) path = platform::child_path(path, *name);
    return path;
}

// What the directories gone from under `node` held, each counted once.
KeptTreeMap::Gone KeptTreeMap::gone_below(TreemapNode node) const {
    Gone sums;
    const auto below = [&](TreemapNode inner, TreemapNode outer) {
        // Starts at the parent, so a directory does not count as below itself.
        for (std::uint32_t at = tree_->dir(inner).parent; at != kKeptNone; at = tree_->dir(at).parent)
            if (at == outer) return true;
        return false;
    };
    for (const TreemapNode g : gone_) {
        if (!below(g, node)) continue;
        // A directory's total includes what lies beneath it. If "a" with 100 bytes and "a/b" with
        // 30 are both gone, "a/b" is skipped and 100 is taken off, not 130.
        if (std::any_of(gone_.begin(), gone_.end(), [&](TreemapNode h) { return h != g && below(g, h); })) continue;
        const KeptDir& dir = tree_->dir(g);
        sums.bytes += allocated_ ? dir.allocated : dir.bytes;
        sums.files += dir.files;
    }
    return sums;
}

std::int64_t KeptTreeMap::size(TreemapNode node) const {
    if (!drawn(node)) return 0;
    const KeptDir& dir = tree_->dir(node);
    const std::int64_t counted = allocated_ ? dir.allocated : dir.bytes;
    // The kept total still includes gone descendants: 500 counted with 100 gone below shows as
    // 400. With nothing gone, the search up the parents is spared.
    return gone_.empty() ? counted : counted - gone_below(node).bytes;
}

std::int64_t KeptTreeMap::files(TreemapNode node) const {
    if (!drawn(node)) return 0;
    const std::int64_t counted = tree_->dir(node).files;
    return gone_.empty() ? counted : counted - gone_below(node).files;
}

std::int64_t KeptTreeMap::own_files(TreemapNode node) const { return drawn(node) ? tree_->dir(node).own_files : 0; }

}  // namespace app
