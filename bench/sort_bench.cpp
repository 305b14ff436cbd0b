// make bench: how long the result grid's sort takes on large folders, next to
// the exchange sort it replaced (run on fewer rows: it grows with n squared).
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <utility>

#include "analysis/text_util.h"
#include "analysis/result_sort.h"
#include "analysis/usage_analysis.h"

using namespace analysis;

namespace {

// The least a UsageAnalysis needs as its host: it never asks for a stop and ignores the files
// reported to it, so the sort can be timed without a window.
class QuietHost : public RunHost {
public:
    bool stop_flag() const override { return false; }
    void set_stop_flag(bool) override {}
    void pump() override { ++pumps; }
    void note_file(std::string_view, std::string_view, std::int64_t) override {}
    std::string root_directory() override { return "/"; }
    SortChoice current_sort_choice() const override { return {}; }

    int pumps = 0;
};

// Rows as a run writes them: names in search order (no order at all), sizes
// and counts spread over many magnitudes.
void fill(ResultGrid& grid, int rows, unsigned seed) {
    std::mt19937_64 random(seed);
    grid.SetCell(0, 0, "Sub-Dir");
    grid.SetCell(0, 1, "Total of all Dirs");
    // Rows 0 and 1 are headings, so data starts at row 2 and the grid has rows + 2 rows.
    for (int r = 2; r < rows + 2; ++r) {
        grid.SetCell(0, r, "dir-" + std::to_string(random() % 1'000'000'000));
        // The inner draw picks a bound from 1 to 2^30 and the outer one a value below it, so small
        // sizes turn up as readily as large ones.
        grid.SetCell(1, r, kb_text(static_cast<std::int64_t>(random() % (1u << (random() % 31)))));
        grid.SetCell(2, r, count_text(static_cast<std::int64_t>(random() % 100'000)));
    }
    grid.SetRowCount(rows + 2);
}

// The exchange sort the grid had before: passes of neighbour exchanges that
// shrink to the last exchange, numeric keys read once.
void exchange_sort(ResultGrid& grid, int column, bool numeric) {
    // Indexed by grid row, so the two heading entries go unused. Parsing the numbers here spares
    // the passes from reading the cell text at each comparison.
    std::vector<std::int64_t> keys(static_cast<std::size_t>(grid.RowCount()));
    if (numeric)
        for (int r = 2; r < grid.RowCount(); ++r) keys[r] = Digits_Only_Value(grid.Cell(column, r));
    int limit = grid.RowCount() - 1;
    for (bool exchanged = true; exchanged;) {
        exchanged = false;
        int last = limit;
        // Rows beyond `limit` are already in their final place. With keys 3, 1, 2, 4 in rows 2 to
        // 5, the first pass makes 1, 2, 3, 4 with its last exchange at row 4; the second looks no
        // further than that row, exchanges nothing and ends the sort.
        for (int j = 2; j < limit; ++j) {
            const bool out_of_order =
                numeric ? keys[j] > keys[j + 1] : grid.Cell(column, j).compare(grid.Cell(column, j + 1)) > 0;
            // Equal rows count as in order, which keeps their sequence and lets the loop end when
            // there are duplicates.
            if (!out_of_order) continue;
            grid.swap_rows(j, j + 1);
            // The keys must move with their rows, or later comparisons would use the numbers of
            // other rows.
            if (numeric) std::swap(keys[j], keys[j + 1]);
            exchanged = true;
            last = j + 1;
        }
        limit = last;
    }
}

// Times one sort on a new grid. The seed is fixed, so cases with the same number of rows start
// from the same data, and filling the grid stays outside the timing. `analysis` is given the grid
// and the host, so it is declared after them and destroyed first.
template <class Sort>
double seconds(int rows, Sort sort) {
    ResultGrid grid;
    QuietHost host;
    UsageAnalysis analysis(grid, host, CountOptions{});
    fill(grid, rows, 42);
    const auto start = std::chrono::steady_clock::now();
    sort(grid, analysis);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
    struct Case {
        const char* what;
        int rows, column;
    };
    std::printf("%-34s %8s %10s\n", "sort", "rows", "seconds");
    double merge_name_100k = 0, merge_name_20k = 0, exchange_name_20k = 0;
    for (const Case& c : {Case{"merge, by name", 100'000, 0}, Case{"merge, by size", 100'000, 1},
                          Case{"merge, by name", 20'000, 0}, Case{"merge, by size", 20'000, 1}}) {
        // The merge sort gets at the grid through the analysis object, so the grid argument is
        // ignored. Column 0 holds names and is sorted as text, column 1 as numbers.
        const double s =
            seconds(c.rows, [&](ResultGrid&, UsageAnalysis& a) { Sort_Grid_Column(a, c.column, true, c.column != 0); });
        if (c.column == 0 && c.rows == 100'000) merge_name_100k = s;
        if (c.column == 0 && c.rows == 20'000) merge_name_20k = s;
        std::printf("%-34s %8d %10.4f\n", c.what, c.rows, s);
    }
    // Five times the rows would mean about 25 times the comparisons here, so the exchange sort is
    // run on 20,000 rows only.
    for (const Case& c :
         {Case{"exchange (before), by name", 20'000, 0}, Case{"exchange (before), by size", 20'000, 1}}) {
        const double s =
            seconds(c.rows, [&](ResultGrid& g, UsageAnalysis&) { exchange_sort(g, c.column, c.column != 0); });
        if (c.column == 0) exchange_name_20k = s;
        std::printf("%-34s %8d %10.4f\n", c.what, c.rows, s);
    }
    // The second ratio sets unequal work side by side: the exchange sort's 20,000 rows against
    // five times as many for the merge.
    std::printf("by name: exchange on 20,000 rows takes %.0fx the merge on 20,000 and %.0fx the merge on 100,000\n",
                exchange_name_20k / merge_name_20k, exchange_name_20k / merge_name_100k);
    return 0;
}
