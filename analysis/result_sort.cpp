// The sort of the result grid's data rows: a bottom-up merge sort by passes.
// It is a merge sort because the exchange sort it replaces took minutes on a
// folder of 100,000 subdirectories; merging runs of 1, 2, 4, ... rows keeps
// everything that sort promised: the same stable final order in both
// directions, the stop test before every comparison, the pump at most once a
// pass, and after a Stop in the pump the rows stay as far as the passes got.
#include "analysis/result_sort.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "analysis/text_util.h"
#include "analysis/grid_texts.h"
#include "analysis/usage_analysis.h"

namespace analysis {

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

// A row's key: the number, or the text's first eight bytes (big-endian, so
// that comparing them as one unsigned number is the bytes' order), with the
// whole text read from the grid for ties.
std::uint64_t prefix_of(const std::string& text) {
    std::uint64_t prefix = 0;
    for (std::size_t i = 0; i < 8; ++i)
        prefix = prefix << 8 | (i < text.size() ? static_cast<unsigned char>(text[i]) : 0u);
    return prefix;
}

// The keys of places 0 .. count-1 (rows first ...) as the grid holds them now.
std::vector<std::uint64_t> read_keys(const ResultGrid& grid, int column, SortKey key, int first, int count) {
    std::vector<std::uint64_t> keys(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k)
        keys[k] = key != SortKey::Text ? static_cast<std::uint64_t>(numeric_sort_key(grid, column, first + k, key))
                                       : prefix_of(grid.Cell(column, first + k));
    return keys;
}

// Place k takes what place from[k] held, one cycle of the permutation at a
// time: no second copy of the keys.
void reorder(std::vector<std::uint64_t>& keys, const std::vector<int>& from) {
    std::vector<bool> placed(from.size(), false);
    for (std::size_t start = 0; start < from.size(); ++start) {
        if (placed[start]) continue;
        const std::uint64_t held = keys[start];
        std::size_t at = start;
        while (static_cast<std::size_t>(from[at]) != start) {
            const auto next = static_cast<std::size_t>(from[at]);
            keys[at] = keys[next];
            placed[at] = true;
            at = next;
        }
        keys[at] = held;
        placed[at] = true;
    }
}

}  // namespace

SortKey sort_key_for(const SortChoice& choice, int column) {
    if (column == 0) return SortKey::Text;
    return column == 1 && choice.exact_size ? SortKey::Bytes : SortKey::Number;
}

std::int64_t numeric_sort_key(const ResultGrid& grid, int column, int row, SortKey key) {
    const std::string& cell = grid.Cell(column, row);
    const RowInfo& info = grid.info(row);
    const bool bytes = key == SortKey::Bytes && column == 1;
    // A cell written after its row's facts (by hand, or inside a pump) is
    // ordered by what it says.
    if (column == 1 && info.kb >= 0 && cell == kb_text(info.kb)) return bytes ? info.size_bytes() : info.kb;
    if (column == 2 && info.files >= 0 && cell == count_text(info.files)) return info.files;
    const std::int64_t value = Digits_Only_Value(cell);
    return bytes && value >= 0 ? bytes_of_kb(value) : value;
}

void sort_rows(UsageAnalysis& analysis, int key_column, bool ascending, SortKey key) {
    ResultGrid& grid = analysis.grid_;
    RunHost& host = analysis.host_;
    DepthScope scope(analysis.sort_depth_);
    grid.Cell(key_column, kTitleRow);  // an unknown column fails here, before any row moves
    const bool numeric = key != SortKey::Text;

    // The range is fixed when the sort starts, as the row count is read once.
    const int first = kFirstDataRow;
    const int count = grid.RowCount() - first;
    if (count < 2) return;

    // The passes move places, not rows: the rows follow only when someone
    // can look at them (before the pump) and at the end. Cells change only
    // inside the pump; the grid's revision tells when the keys must be read
    // again. The sort holds a key and two places a row: a folder of 100,000
    // subdirectories sorts in little more than the memory its rows take.
    std::vector<std::uint64_t> keys = read_keys(grid, key_column, key, first, count);
    std::vector<int> order(keys.size()), merged(keys.size());  // order[k]: the place whose row goes k-th
    std::iota(order.begin(), order.end(), 0);
    std::uint64_t revision = grid.revision();
    auto move_rows = [&] {
        grid.reorder_rows(first, order);
        reorder(keys, order);
        std::iota(order.begin(), order.end(), 0);
        revision = grid.revision();
    };
    // Row b goes before row a only when the two are out of order; equal keys
    // keep their order, whatever the direction.
    auto compare = [&](int a, int b) {
        if (numeric) {
            const auto x = static_cast<std::int64_t>(keys[a]), y = static_cast<std::int64_t>(keys[b]);
            return x < y ? -1 : x > y ? 1 : 0;
        }
        if (keys[a] != keys[b]) return keys[a] < keys[b] ? -1 : 1;
        // char_traits<char> compares as unsigned bytes
        return grid.Cell(key_column, first + a).compare(grid.Cell(key_column, first + b));
    };
    auto b_first = [&](int a, int b) {
        const int c = compare(a, b);
        return ascending ? c > 0 : c < 0;
    };

    int comparisons = 0;
    for (int width = 1; width < count;) {
        // One pass: merge each pair of neighbouring runs of `width` places.
        std::size_t out = 0;
        for (int lo = 0; lo < count; lo += 2 * width) {
            const int mid = std::min(lo + width, count), hi = std::min(lo + 2 * width, count);
            int a = lo, b = mid;
            while (a < mid && b < hi) {
                // A pass cut short by the stop flag counts for nothing.
                if (host.stop_flag()) return move_rows();
                ++comparisons;
                merged[out++] = b_first(order[a], order[b]) ? order[b++] : order[a++];
            }
            while (a < mid) merged[out++] = order[a++];
            while (b < hi) merged[out++] = order[b++];
        }
        order.swap(merged);
        width *= 2;

        if (comparisons > 1000) {
            if (host.pump_shows_rows()) move_rows();
            host.pump();
            comparisons = 0;
            // A handler inside the pump wrote cells: the runs merged so far may
            // no longer be in order, so start again from the rows as they are.
            if (grid.revision() != revision) {
                keys = read_keys(grid, key_column, key, first, count);
                std::iota(order.begin(), order.end(), 0);
                revision = grid.revision();
                width = 1;
            }
        }
    }
    move_rows();
}

void sort_by_choice(UsageAnalysis& analysis) {
    const SortChoice choice = analysis.host().current_sort_choice();
    if (choice.by_name) sort_rows(analysis, 0, choice.ascending, SortKey::Text);
    else if (choice.by_size) sort_rows(analysis, 1, choice.ascending, sort_key_for(choice, 1));
    else if (choice.by_files) sort_rows(analysis, 2, choice.ascending, SortKey::Number);
}

void Sort_Grid_Column(UsageAnalysis& analysis, int key_column, bool ascending, bool numeric) {
    if (analysis.run_in_progress()) return;
    sort_rows(analysis, key_column, ascending, numeric);
}

void Sort_Current_Choice(UsageAnalysis& analysis) {
    if (analysis.run_in_progress()) return;
    sort_by_choice(analysis);
}

}  // namespace analysis
