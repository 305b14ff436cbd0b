// What a row of the result grid leads to: going into a subdirectory from the
// grid, going back up, and the row's context menu all start here.
#pragma once

#include <optional>
#include <string>

#include "analysis/result_grid.h"

namespace app {

using analysis::RowKind;

// Where a row leads: Parent or Subdirectory, else None. The titles and
// totals rows, empty rows and the "*** Aborted !!" rows lead nowhere. The
// parent row is known by the mark the run gives it, so that a subdirectory
// that happens to be called " <..Parent..>" is still one; rows without the
// mark are told by their name.
RowKind row_kind(const analysis::ResultGrid& grid, int row);

// The directory a row stands for in a grid counted at `root`: `root` itself
// for the parent row, root/name for a subdirectory; "" for any other row.
std::string row_directory(const analysis::ResultGrid& grid, int row, const std::string& root);

// One level up from `directory` (no trailing '/', but "/"), never above
// `volume_root`; "" when `directory` is the volume's root already.
std::string directory_above(const std::string& directory, const std::string& volume_root);

// `directory` below `root`, one name per '/' ("" for `root` itself); none
// when it is neither `root` nor below it.
std::optional<std::string> path_below(const std::string& root, const std::string& directory);

// A grid whose run went to its end: totals counted, no "*** Aborted !!" rows.
bool run_finished(const analysis::ResultGrid& grid);

// Takes a subdirectory row out of a finished grid and lowers the totals by
// its numbers, as if it had not been there when the run counted.
void remove_counted_row(analysis::ResultGrid& grid, int row);

// The row of the subdirectory called `name`, or -1.
int subdirectory_row(const analysis::ResultGrid& grid, const std::string& name);

}  // namespace app
