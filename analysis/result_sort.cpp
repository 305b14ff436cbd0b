// The exchange sort of the result grid's data rows. Passes shrink to the last
// exchange, equal keys never move, and the pump runs at most once a pass.
#include <utility>
#include <vector>

#include "text_util.h"
#include "usage_analysis.h"

namespace {

class DepthScope {
public:
    explicit DepthScope(int& depth) : depth_(depth) { ++depth_; }
    ~DepthScope() { --depth_; }
    DepthScope(const DepthScope&) = delete;
    DepthScope& operator=(const DepthScope&) = delete;

private:
    int& depth_;
};

// Numeric keys, read once and kept in step with our own exchanges. Cells can
// only change under us inside the pump; the grid's revision tells when.
class NumericKeys {
public:
    NumericKeys(const ResultGrid& grid, int column) : grid_(grid), column_(column) {}

    void refresh_if_changed(int last_row) {
        if (valid_ && grid_.Revision() == revision_) return;
        keys_.assign(last_row + 1, 0);
        for (int row = ResultGrid::FixedRows; row <= last_row; ++row)
            keys_[row] = Digits_Only_Value(grid_.Cell(column_, row));
        valid_ = true;
        revision_ = grid_.Revision();
    }
    std::int64_t operator[](int row) const { return keys_[row]; }
    void exchanged(int row) {
        std::swap(keys_[row], keys_[row + 1]);
        revision_ = grid_.Revision();
    }

private:
    const ResultGrid& grid_;
    int column_;
    std::vector<std::int64_t> keys_;
    std::uint64_t revision_ = 0;
    bool valid_ = false;
};

}  // namespace

void Sort_Rows(UsageAnalysis& analysis, int key_column, bool ascending, bool numeric) {
    ResultGrid& grid = analysis.grid_;
    RunHost& host = analysis.host_;
    DepthScope scope(analysis.sort_depth_);
    grid.Cell(key_column, 0);  // an unknown column fails here, before any row moves

    int comparisons = 0;
    int limit = grid.RowCount() - 1;
    int last_exchange = limit;
    NumericKeys keys(grid, key_column);
    for (;;) {
        bool exchanged = false;
        if (numeric) keys.refresh_if_changed(limit);
        for (int j = ResultGrid::FixedRows; j < limit && !host.StopFlag(); ++j, ++comparisons) {
            bool out_of_order;
            if (numeric) {
                out_of_order = ascending ? keys[j] > keys[j + 1] : keys[j] < keys[j + 1];
            } else {
                const int c = grid.Cell(key_column, j).compare(grid.Cell(key_column, j + 1));
                out_of_order = ascending ? c > 0 : c < 0;
            }
            if (!out_of_order) continue;
            grid.SwapRows(j, j + 1);
            if (numeric) keys.exchanged(j);
            exchanged = true;
            last_exchange = j + 1;
        }
        if (comparisons > 1000) {
            host.Pump();
            comparisons = 0;
        }
        limit = last_exchange;
        if (!exchanged) return;
    }
}

void Sort_By_Choice(UsageAnalysis& analysis) {
    const SortChoice choice = analysis.Host().CurrentSortChoice();
    if (choice.by_name) Sort_Rows(analysis, 0, choice.ascending, false);
    else if (choice.by_size) Sort_Rows(analysis, 1, choice.ascending, true);
    else if (choice.by_files) Sort_Rows(analysis, 2, choice.ascending, true);
}

void Sort_Grid_Column(UsageAnalysis& analysis, int key_column, bool ascending, bool numeric) {
    if (analysis.RunInProgress()) return;
    Sort_Rows(analysis, key_column, ascending, numeric);
}

void Sort_Current_Choice(UsageAnalysis& analysis) {
    if (analysis.RunInProgress()) return;
    Sort_By_Choice(analysis);
}
