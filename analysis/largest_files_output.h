// The largest files as one of the count's outputs: a bounded heap per
// worker, fed the entries the walk examines, merged when the count ends and
// named through the kept tree, so that its memory is the limit's, never the
// number of files'.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "analysis/dir_output.h"
#include "analysis/kept_tree.h"
#include "analysis/largest_files.h"

namespace analysis {

// What a count kept: the files (each `dir` an index into `tree`), larger
// first, equal sizes by their paths' bytes. The tree is the count's kept
// tree, or in a count that keeps none one that only names the files'
// directories and those above them.
struct LargestFilesList {
    std::shared_ptr<const KeptTree> tree;
    std::vector<LargeFile> files;
};

// A kept directory's full path, ending in '/'.
std::string kept_path(const KeptTree& tree, std::uint32_t dir);
// Whether `dir` is `top` or below it.
bool kept_within(const KeptTree& tree, std::uint32_t dir, std::uint32_t top);

// Regular files only, ranked by the size the count counts. With a kept
// tree its finish() must come after the tree's, which names the
// directories; without one, each worker notes the directories' names and
// parents, and only the few that name the files are laid out at the end.
class LargestFilesOutput : public DirOutput {
public:
    LargestFilesOutput(std::size_t limit, bool disk_usage, std::shared_ptr<const KeptTreeOutput> kept = nullptr)
        : limit_(limit), disk_usage_(disk_usage), kept_(std::move(kept)), all_(limit) {}
    bool wants_entries() const override { return true; }
    std::unique_ptr<WorkerOutput> begin_worker() override;
    void merge(std::unique_ptr<WorkerOutput> worker) override;
    void finish() override;
    // After the count (empty before).
    std::shared_ptr<const LargestFilesList> list() const { return list_; }

private:
    class Worker;
    void name_from_workers(std::vector<LargeFile>& files, KeptTree& tree);
    std::size_t limit_;
    bool disk_usage_;
    std::shared_ptr<const KeptTreeOutput> kept_;
    LargestFiles all_;
    std::vector<std::unique_ptr<WorkerOutput>> parts_;  // their names, without a kept tree
    std::shared_ptr<const LargestFilesList> list_ = std::make_shared<LargestFilesList>();
};

}  // namespace analysis
