// What a row of the result grid leads to: going into a subdirectory from the
// grid, going back up, and the row's context menu all start here.
#pragma once

#include <string>

class ResultGrid;

enum class RowKind { None, Parent, Subdirectory };

// The titles and totals rows, empty rows and the "*** Aborted !!" rows lead
// nowhere. The parent row is known by the mark the run gives it, so that a
// subdirectory that happens to be called " <..Parent..>" is still one; rows
// without the mark are told by their name.
RowKind Row_Kind(const ResultGrid& grid, int row);

// The directory a row stands for in a grid counted at `root`: `root` itself
// for the parent row, root/name for a subdirectory; "" for any other row.
std::string Row_Directory(const ResultGrid& grid, int row, const std::string& root);

// One level up from `directory` (no trailing '/', but "/"), never above
// `volume_root`; "" when `directory` is the volume's root already.
std::string Directory_Above(const std::string& directory, const std::string& volume_root);
