// The usage run: the result grid filled for the host's root directory, a row
// at a time, and the cells that show a row's facts.
#pragma once

#include "analysis/result_grid.h"
#include "analysis/usage_analysis.h"

namespace analysis {

// One usage run, counted with the analysis's options: the parent row, a row
// per subdirectory of the host's root directory, the totals, the
// "*** Aborted !!" rows after a stop, then the sort.
void run_usage_report(UsageAnalysis& analysis);

// The rows of a directory of a kept tree, written as a run of it writes
// them and sorted by the host's choice, without reading the disk.
void show_kept_rows(UsageAnalysis& analysis, const KeptTree& tree, std::uint32_t dir);

// Writes the titles row.
void write_column_titles(ResultGrid& grid);

// Keeps a row's facts and writes the cells that show them: a counted row's
// KB and files (its name is its own), the totals row's name and numbers
// ("??" while not known), the aborted text in all three cells of an aborted
// row. Other rows keep their cells.
void write_row(ResultGrid& grid, int row, RowInfo info);

}  // namespace analysis
