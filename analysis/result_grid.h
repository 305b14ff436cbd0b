// The result grid: the three-column text table that a usage run fills and the
// sort reorders. The cell texts are the result; nothing else holds it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace analysis {

// What a row stands for beyond its texts; it moves with the row in a sort.
struct RowInfo {
    std::int64_t bytes = -1;  // exact byte sum of a counted row; -1 for any other row
    bool parent = false;      // the " <..Parent..>" row, whatever a subdirectory is called
    // Places in the row's count that could not be read (a directory that
    // could not be opened or read, an entry that could not be examined); the
    // first one met is kept to tell the user where and why.
    std::int64_t problems = 0;
    std::string first_problem_path{};
    int first_problem_error = 0;  // its errno
};

class ResultGrid {
public:
    static constexpr int ColCount = 3;
    static constexpr int FixedRows = 2;

    // Cells are stored apart from RowCount: any row may be written, and a
    // shrinking row count never drops a text, so rows written beyond it show
    // again once it grows back.
    const std::string& Cell(int col, int row) const;
    void SetCell(int col, int row, std::string text);
    void swap_rows(int a, int b);

    // Set by the run for the rows it writes; a row never given one reads as {}.
    const RowInfo& info(int row) const;
    void set_row_info(int row, RowInfo info);

    int RowCount() const { return row_count_; }
    void SetRowCount(int rows);

    // Bumped by every change, so a view can tell whether it must redraw.
    std::uint64_t revision() const { return revision_; }

private:
    // Rows live on their own so that the sort exchanges two pointers, not
    // six strings; a row never written is null.
    struct Row {
        std::array<std::string, ColCount> cells;
        RowInfo info;
    };
    const Row* written(int row) const;  // null for a row never written
    Row& writable(int row);
    std::vector<std::unique_ptr<Row>> rows_;
    int row_count_ = 5;
    std::uint64_t revision_ = 0;
};

}  // namespace analysis
