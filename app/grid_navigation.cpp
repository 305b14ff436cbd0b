#include "grid_navigation.h"

#include "analysis/result_grid.h"
#include "analysis/usage_analysis.h"

RowKind Row_Kind(const ResultGrid& grid, int row) {
    if (row < ResultGrid::FixedRows || row >= grid.RowCount()) return RowKind::None;
    const std::string& name = grid.Cell(0, row);
    // A real row's size cell holds "N KB" (or nothing yet), never the aborted text.
    if (name.empty() || grid.Cell(1, row) == kAbortedText) return RowKind::None;
    const RowInfo& info = grid.Info(row);
    if (info.parent) return RowKind::Parent;
    if (info.bytes >= 0) return RowKind::Subdirectory;
    return name == kParentRowName ? RowKind::Parent : RowKind::Subdirectory;
}

std::string Row_Directory(const ResultGrid& grid, int row, const std::string& root) {
    switch (Row_Kind(grid, row)) {
    case RowKind::None: return {};
    case RowKind::Parent: return root;
    case RowKind::Subdirectory: break;
    }
    std::string path = root;
    if (path.empty() || path.back() != '/') path += '/';
    return path + grid.Cell(0, row);
}

std::string Directory_Above(const std::string& directory, const std::string& volume_root) {
    std::string dir = directory;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    std::string volume = volume_root;
    while (volume.size() > 1 && volume.back() == '/') volume.pop_back();
    if (dir.empty() || dir == "/" || dir == volume) return {};
    const std::size_t slash = dir.rfind('/');
    if (slash == std::string::npos) return {};
    std::string above = slash == 0 ? "/" : dir.substr(0, slash);
    // A directory outside the volume it was said to be on: go no further than the volume.
    if (volume != "/" && above.size() < volume.size()) return volume;
    return above;
}
