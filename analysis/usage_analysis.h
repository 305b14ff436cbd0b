// One usage analysis: the grid a run fills and a sort reorders, the host it
// reports to, and the options the next run counts with. It lives as long as
// the window (or report) that hosts it.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "analysis/count_options.h"
#include "analysis/dir_output.h"
#include "analysis/kept_tree.h"
#include "analysis/largest_files_output.h"
#include "analysis/result_grid.h"
#include "analysis/run_host.h"

namespace analysis {

enum class SortKey;
class NameOrder;

class UsageAnalysis {
public:
    UsageAnalysis(ResultGrid& grid, RunHost& host, CountOptions options)
        : grid_(grid), host_(host), options_(std::move(options)) {}

    ResultGrid& grid() { return grid_; }
    RunHost& host() { return host_; }
    // What the next run counts with; a run reads them as it starts.
    CountOptions& options() { return options_; }
    const CountOptions& options() const { return options_; }

    // A run or sort started inside the pump of a sort in progress would move
    // rows under it; hosts hold such requests back until this is false.
    bool run_in_progress() const { return run_depth_ > 0; }
    bool sort_in_progress() const { return sort_depth_ > 0; }

    // The directories the last run counted, when its options asked to keep
    // them; null otherwise.
    std::shared_ptr<const KeptTree> kept_tree() const { return kept_tree_; }
    // A folder that left the disk (Move to Trash) leaves the kept tree too.
    void remove_kept_dir(std::uint32_t index) {
        if (kept_tree_) kept_tree_->remove(index);
    }
    // The largest files the last run kept, when its options asked; null
    // otherwise.
    const std::shared_ptr<const LargestFilesList>& largest_files() const { return largest_files_; }

    // An output the next runs give their directories to, beside the rows.
    void add_output(std::shared_ptr<DirOutput> output) { outputs_.push_back(std::move(output)); }

private:
    friend void run_usage_report(UsageAnalysis&);
    friend void sort_rows(UsageAnalysis&, int, bool, SortKey);
    friend class NameOrder;
    ResultGrid& grid_;
    RunHost& host_;
    CountOptions options_;
    std::shared_ptr<KeptTree> kept_tree_;
    std::shared_ptr<const LargestFilesList> largest_files_;
    std::vector<std::shared_ptr<DirOutput>> outputs_;
    int run_depth_ = 0;
    int sort_depth_ = 0;
};

}  // namespace analysis
