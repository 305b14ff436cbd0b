// The kept tree as the Map reads it: a node is a kept directory's index,
// sized as the count that kept it counted (apparent or allocated bytes).
// Directories left out or on another file system have nothing to draw.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis/kept_tree.h"
#include "app/treemap_view.h"

namespace app {

class KeptTreeMap : public TreemapTreeSource {
public:
    // `root` is the directory the count started at (its first top);
    // `allocated`, whether the count's sizes were disk usage.
    KeptTreeMap(std::shared_ptr<const analysis::KeptTree> tree, std::string root, bool allocated);

    const analysis::KeptTree& tree() const { return *tree_; }
    const std::shared_ptr<const analysis::KeptTree>& shared_tree() const { return tree_; }
    const std::string& root() const { return root_; }
    bool allocated() const { return allocated_; }

    // The node of `directory`, at or below the root; none when the count
    // did not enter it.
    std::optional<analysis::TreemapNode> node_of(const std::string& directory) const;
    // A directory gone since the count (moved to the Trash): no longer
    // drawn, nor counted in the directories above it. False when it was
    // left out already.
    bool leave_out(analysis::TreemapNode node);

    void children(analysis::TreemapNode node, std::vector<analysis::TreemapChild>& out) const override;
    std::int64_t own_size(analysis::TreemapNode node) const override;
    // A top's name is its whole path.
    std::string name(analysis::TreemapNode node) const override;
    // Without a trailing '/', as the directory list spells it.
    std::string path(analysis::TreemapNode node) const override;
    std::int64_t size(analysis::TreemapNode node) const override;
    std::int64_t files(analysis::TreemapNode node) const override;
    std::int64_t own_files(analysis::TreemapNode node) const override;

private:
    struct Gone {
        std::int64_t bytes = 0, files = 0;
    };
    bool drawn(analysis::TreemapNode node) const;
    Gone gone_below(analysis::TreemapNode node) const;

    std::shared_ptr<const analysis::KeptTree> tree_;
    std::string root_;
    bool allocated_ = false;
    std::vector<analysis::TreemapNode> gone_;  // few: each one the user moved away
};

}  // namespace app
