// What a row's tool tip and accessible description tell beyond its cells:
// its size as du -h writes it, its share of the total, and the places in its
// count that could not be read.
#pragma once

#include <QString>

#include <cstdint>
#include <string>

namespace analysis {
class ResultGrid;
}

namespace app {

// A size in the units du -h uses (powers of 1024, rounded up, one decimal
// below 10): "0 bytes", "201 bytes", "1.0 KiB", "24 MiB", "1.4 GiB".
QString human_size(std::int64_t bytes);

// A row's exact bytes where the run gave them, else its KB's worth; the
// totals' are the rows' sum when every row has its bytes.
std::int64_t row_bytes(const analysis::ResultGrid& grid, int row);

// "3,210 files", "1 file".
QString file_count_text(std::int64_t files);

// "12% of the total"; "less than 1% of the total" for a share too small to
// round to 1%; "" when the total is not positive.
QString share_text(std::int64_t part, std::int64_t total);

struct RowProblems {
    std::int64_t count = 0;
    std::string first_path;
    int first_error = 0;
};

// A row's read problems; for the totals row, those of the whole grid.
RowProblems row_problems(const analysis::ResultGrid& grid, int row);

// "1 place could not be read: /a/b (Permission denied)", "3 places could
// not be read; the first: ..."; "" for none.
QString problems_text(const RowProblems& problems);
// The short form for the window's state line: "3 places could not be read".
QString problems_count_text(std::int64_t count);

// The row's size line ("1.4 GiB, 12% of the total, 3,210 files"; the totals
// row without a share), then its problems line; "" for a row with neither.
// No size line for a row that holds no count, nor while the totals are
// still being counted.
QString row_summary(const analysis::ResultGrid& grid, int row);

}  // namespace app
