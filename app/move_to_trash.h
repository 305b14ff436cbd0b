// Move to Trash for the grid: the row's folder as the count met it, and the
// window's words for what platform/trash.h does or refuses.
#pragma once

#include <QString>

#include <string>

#include "analysis/kept_tree.h"
#include "analysis/largest_files.h"
#include "analysis/result_grid.h"
#include "platform/trash.h"

namespace app {

// The folder of a subdirectory row below `root` (the counted root), with the
// identities its count gave the row and the root.
platform::TrashTarget trash_target(const analysis::ResultGrid& grid, int row, const std::string& root);

struct TrashCheck {
    bool ok = false;
    QString reason;  // why not, when !ok
};

// Whether the target may go to the Trash now.
TrashCheck may_move_to_trash(const platform::TrashTarget& target);

struct TrashResult {
    bool moved = false;
    QString reason;  // why nothing was moved, when !moved
};

// Moves the target to the Trash when it is still the folder the count met.
TrashResult move_to_trash(const platform::TrashTarget& target);

// A file of the largest files: reached from the counted root through the
// kept folders, with the identity, size and time the count saw.
platform::TrashFileTarget file_trash_target(const analysis::KeptTree& tree, const analysis::LargeFile& file);
TrashCheck may_move_file_to_trash(const platform::TrashFileTarget& target);
TrashResult move_file_to_trash(const platform::TrashFileTarget& target);

}  // namespace app
