// The sort of the grid's rows by one column, by text or by number, pumping
// the host as it goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

#include "analysis/run_host.h"

#include "analysis/result_grid.h"
#include "analysis/usage_analysis.h"

namespace analysis {

// Sorts rows 2 .. RowCount-1 by one column. Asked for while a run is in
// progress it changes nothing: the run sorts at its end by the choice then
// in force, so that every row keeps its own name and numbers.
void Sort_Grid_Column(UsageAnalysis& analysis, int key_column, bool ascending, bool numeric);

// Sorts by whichever key button is checked (name, size, file count, first
// checked wins); nothing when none is.
void Sort_Current_Choice(UsageAnalysis& analysis);

// What the rows are ordered by: the key column's text, the number its cells
// show, or, in the size column, the exact bytes behind that number (what
// larchfield-report -h shows), so that rows of the same KB keep no order of
// their own.
enum class SortKey { Text, Number, Bytes };

// The key a choice asks for in `column`.
SortKey sort_key_for(const SortChoice& choice, int column);

// The same two without the run-in-progress rule: for the run's own sort.
void sort_rows(UsageAnalysis& analysis, int key_column, bool ascending, SortKey key);
inline void sort_rows(UsageAnalysis& analysis, int key_column, bool ascending, bool numeric) {
    sort_rows(analysis, key_column, ascending, numeric ? SortKey::Number : SortKey::Text);
}
void sort_by_choice(UsageAnalysis& analysis);

// The rows' order by name, worked out on a thread of its own while a count
// goes on: the names are known once the root is listed, long before the
// last row is counted. The count's own sort then only checks and applies it.
class NameOrder {
public:
    NameOrder() = default;
    NameOrder(const NameOrder&) = delete;
    NameOrder& operator=(const NameOrder&) = delete;
    ~NameOrder();
    // The next row's name, rows in their order.
    void add(std::string_view name);
    // Every row is named: the sort starts (nothing, if no thread can).
    void start();
    // Sorts by it when the choice is by name and it names the grid's rows
    // as they are; false, with nothing moved, otherwise.
    bool sort(UsageAnalysis& analysis);

    struct __attribute__((packed)) Key {
        std::uint64_t prefix;  // the name's first eight bytes, big-endian
        std::uint32_t place;   // the row's, among the data rows
    };

private:
    // Gathered in blocks, and moved into one array only on the sorter's
    // thread: a growing array of 100,000 keys would hold room for twice as
    // many, and a second copy while it moves.
    static constexpr std::size_t kKeysPerBlock = 4096;
    std::vector<std::unique_ptr<Key[]>> blocks_;
    std::size_t count_ = 0;
    // Once sorted only the places are kept, in the order the prefixes give,
    // and where a new prefix begins: the grid's names order the rest.
    std::vector<int> places_;
    std::vector<bool> new_prefix_;
    std::thread sorter_;
};

// By `order` when it can, else as sort_by_choice.
void sort_by_choice(UsageAnalysis& analysis, NameOrder* order);

// The number the numeric sort orders a row by in the size (1) or files (2)
// column: the number its cell shows. That is the row's own number while the
// cell shows it, and otherwise what Digits_Only_Value reads in the text, by
// which the sort has always compared. With SortKey::Bytes, a size cell that
// shows the row's KB gives the row's bytes, any other its KB's worth.
std::int64_t numeric_sort_key(const ResultGrid& grid, int column, int row, SortKey key = SortKey::Number);

}  // namespace analysis
