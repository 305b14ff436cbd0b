#include "app/grid_navigation.h"

#include "analysis/result_grid.h"
#include "analysis/usage_analysis.h"
#include "platform/path.h"

namespace app {

RowKind row_kind(const analysis::ResultGrid& grid, int row) {
    if (row < analysis::ResultGrid::FixedRows || row >= grid.RowCount()) return RowKind::None;
    const std::string& name = grid.Cell(0, row);
    // A real row's size cell holds "N KB" (or nothing yet), never the aborted text.
    if (name.empty() || grid.Cell(1, row) == analysis::kAbortedText) return RowKind::None;
    const analysis::RowInfo& info = grid.info(row);
    if (info.parent) return RowKind::Parent;
    if (info.bytes >= 0) return RowKind::Subdirectory;
    return name == analysis::kParentRowName ? RowKind::Parent : RowKind::Subdirectory;
}

std::string row_directory(const analysis::ResultGrid& grid, int row, const std::string& root) {
    switch (row_kind(grid, row)) {
    case RowKind::None: return {};
    case RowKind::Parent: return root;
    case RowKind::Subdirectory: break;
    }
    return platform::with_trailing_slash(root) + grid.Cell(0, row);
}

std::string directory_above(const std::string& directory, const std::string& volume_root) {
    const std::string dir = platform::without_trailing_slashes(directory);
    const std::string volume = platform::without_trailing_slashes(volume_root);
    if (dir.empty() || dir == "/" || dir == volume) return {};
    const std::size_t slash = dir.rfind('/');
    if (slash == std::string::npos) return {};
    std::string above = slash == 0 ? "/" : dir.substr(0, slash);
    // A directory outside the volume it was said to be on: go no further than the volume.
    if (volume != "/" && above.size() < volume.size()) return volume;
    return above;
}

}  // namespace app
