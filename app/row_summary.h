// What a row's tool tip and accessible description tell beyond its cells:
// its size as du -h writes it, its share of the total, and the places in its
// count that could not be read.
#pragma once

#include <QString>

#include <cstdint>

#include "analysis/result_grid.h"

namespace app {

// "3,210 files", "1 file".
QString file_count_text(std::int64_t files);

// "12% of the total"; "less than 1% of the total" for a share too small to
// round to 1%; "" when the total is not positive.
QString share_text(std::int64_t part, std::int64_t total);

// A row's read problems; for the totals row, those of the whole grid, also
// while a run is still counting.
analysis::RowProblems row_problems(const analysis::ResultGrid& grid, int row);

// "1 place could not be read: /a/b (Permission denied)", "3 places could
// not be read; the first: ..."; "" for none.
QString problems_text(const analysis::RowProblems& problems);
// The short form for the window's state line: "3 places could not be read".
QString problems_count_text(std::int64_t count);

// What a mount point's row says instead of its zeros.
inline constexpr const char* kOtherFileSystemText = "another file system, not counted; Enter counts it";

// The size the rows were counted with, in the View menu's words: "Apparent
// Size", "Disk Usage, hard links once"; "" for rows no run counted.
QString counted_size_text(const analysis::ResultGrid& grid);

// The row's size line ("1.4 GiB, 12% of the total, 3,210 files"; the totals
// row without a share, then the size it was counted as), then its problems
// line; "" for a row with neither. No size line for a row that holds no
// count, nor while the totals are still being counted; a mount point's
// row says it is one instead.
QString row_summary(const analysis::ResultGrid& grid, int row);

}  // namespace app
