// The sort of the grid's rows by one column, by text or by number, pumping
// the host as it goes.
#pragma once

#include <cstdint>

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

// The same two without the run-in-progress rule: for the run's own sort.
void sort_rows(UsageAnalysis& analysis, int key_column, bool ascending, bool numeric);
void sort_by_choice(UsageAnalysis& analysis);

// The number the numeric sort orders a row by in the size (1) or files (2)
// column: the number its cell shows. That is the row's own number while the
// cell shows it, and otherwise what Digits_Only_Value reads in the text, by
// which the sort has always compared.
std::int64_t numeric_sort_key(const ResultGrid& grid, int column, int row);

}  // namespace analysis
