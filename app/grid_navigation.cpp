/*
 * Turns grid rows into directories and does the path arithmetic for moving between them.
 * row_kind() is the common ground: row_directory(), subdirectory_row() and remove_counted_row()
 * act on its answer. The path functions compare text with trailing slashes removed. Apart from
 * remove_counted_row(), nothing here changes the grid.
 */
#include "app/grid_navigation.h"

#include "analysis/result_grid.h"
#include "analysis/grid_texts.h"
#include "analysis/usage_run.h"
#include "platform/path.h"

namespace app {

RowKind row_kind(const analysis::ResultGrid& grid, int row) {
    // The range is checked before any cell is read, so callers may pass a row such as -1 and get
    // None.
    if (row < analysis::kFirstDataRow || row >= grid.RowCount()) return RowKind::None;
    const std::string& name = grid.Cell(0, row);
    const analysis::RowInfo& info = grid.info(row);
    if (name.empty() || info.kind == analysis::RowKind::Aborted) return RowKind::None;
    if (info.kind == analysis::RowKind::Parent) return RowKind::Parent;
    if (info.kind == analysis::RowKind::Subdirectory) return RowKind::Subdirectory;
    return name == analysis::kParentRowName ? RowKind::Parent : RowKind::Subdirectory;
}

std::string row_directory(const analysis::ResultGrid& grid, int row, const std::string& root) {
    const RowKind kind = row_kind(grid, row);
    if (kind == RowKind::Parent) return root;
    if (kind != RowKind::Subdirectory) return {};
    // The slash is added only where missing: "/" with "usr" gives "/usr", "/home" with "ann" gives
    // "/home/ann".
    return platform::with_trailing_slash(root) + grid.Cell(0, row);
}

std::string directory_above(const std::string& directory, const std::string& volume_root) {
    const std::string dir = platform::without_trailing_slashes(directory);
    const std::string volume = platform::without_trailing_slashes(volume_root);
    if (dir.empty() || dir == "/" || dir == volume) return {};
    const std::size_t slash = dir.rfind('/');
    if (slash == std::string::npos) return {};
    // For "/usr" the slash is at 0 and the substring would be empty, so "/" is given outright.
    std::string above = slash == 0 ? "/" : dir.substr(0, slash);
    // A directory outside the volume it was said to be on: go no further than the volume.
    if (volume != "/" && above.size() < volume.size()) return volume;
    return above;
}

std::optional<std::string> path_below(const std::string& root, const std::string& directory) {
    const std::string top = platform::without_trailing_slashes(root);
    const std::string dir = platform::without_trailing_slashes(directory);
    if (top.empty() || dir.empty()) return std::nullopt;
    if (dir == top) return std::string();
    // The closing slash keeps "/home/anna" from passing as below "/home/ann". The root already
    // ends in one, and "//" would match nothing.
    const std::string prefix = top == "/" ? top : top + '/';
    if (dir.size() <= prefix.size() || dir.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    return dir.substr(prefix.size());
}

bool run_finished(const analysis::ResultGrid& grid) {
    if (!grid.totals().totals_known()) return false;
    for (int row = analysis::kFirstDataRow; row < grid.RowCount(); ++row)
        if (grid.aborted(row)) return false;
    return true;
}

void remove_counted_row(analysis::ResultGrid& grid, int row) {
    if (row_kind(grid, row) != RowKind::Subdirectory) return;
    const int last = grid.RowCount() - 1;
    // Neighbouring swaps carry the row to the end and keep the others in order. With 9 rows,
    // removing row 5 takes three swaps, and the old row 5 is then row 8, the one cut off.
    for (int r = row; r < last; ++r) grid.swap_rows(r, r + 1);
    // Cleared while the row is still inside the grid, before the row count shrinks.
    for (int col = 0; col < analysis::ResultGrid::ColCount; ++col) grid.SetCell(col, last, "");
    grid.set_row_info(last, analysis::RowInfo{});
    grid.SetRowCount(last);
    // The totals of the rows left, the first problem named from one of them.
    write_row(grid, analysis::kTotalsRow, analysis::sum_of_rows(grid));
}

int subdirectory_row(const analysis::ResultGrid& grid, const std::string& name) {
    // Testing the kind as well as the name passes over a parent row whose text equals the name
    // sought.
    for (int row = analysis::kFirstDataRow; row < grid.RowCount(); ++row)
        if (row_kind(grid, row) == RowKind::Subdirectory && grid.Cell(0, row) == name) return row;
    return -1;
}

}  // namespace app
