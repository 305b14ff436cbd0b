/*
 * Builds a target from a grid row or from one of the largest files, puts it to the platform's
 * check or move, and turns the outcome into a sentence for the user. Folders and files take
 * separate routes of the same shape: one function builds the target, one asks whether it may go,
 * one moves it. The target carries the device and inode numbers the count recorded, so the
 * platform can tell the counted thing from another that has since taken its name. No state is kept
 * here between calls.
 */
#include "app/move_to_trash.h"

#include "app/qt_bytes.h"

#include <algorithm>
#include <system_error>

namespace app {

namespace {

QString error_text(int error) { return QString::fromStdString(std::generic_category().message(error)); }

// `file` picks the wording where a folder and a file need different sentences; the other cases
// read the same for both. The outcome's `path`, `top` and `error` are used only in the cases whose
// text names them.
QString reason_for(const platform::TrashOutcome& out, bool file = false) {
    using platform::TrashStatus;
    // There is no default case, so a compiler that warns about unhandled enumerators points here
    // when a status is added.
    switch (out.status) {
    case TrashStatus::Moved: return {};
    case TrashStatus::NotOffered: return QStringLiteral("The root of a volume is never moved to the Trash.");
    case TrashStatus::RootReplaced:
        return QStringLiteral("The folder that was counted is no longer at its place; nothing was moved.");
    case TrashStatus::RootGone:
        return QStringLiteral("The folder that was counted can no longer be opened (%1).").arg(error_text(out.error));
    case TrashStatus::Gone:
        return (file ? QStringLiteral("The file can no longer be found (%1).")
                     : QStringLiteral("The folder can no longer be found (%1)"))
            .arg(error_text(out.error));
    case TrashStatus::NotAFile:
        return QStringLiteral("It is no longer a file but a link, a folder or another kind of file.");
    case TrashStatus::Changed:
        return QStringLiteral(
            "The file has changed since it was counted (its size or modification time); count again to move it.");
    case TrashStatus::FolderChanged:
        return QStringLiteral("The folder %1 is no longer the one that was counted; nothing was moved.")
            .arg(display_text(out.path));
    case TrashStatus::NotAFolder: return QStringLiteral("It is no longer a folder but a link or another kind of file.");
    case TrashStatus::Replaced:
        return file ? QStringLiteral("The file has been replaced by another one since it was counted.")
                    : QStringLiteral("The folder has been replaced by another one since it was counted.");
    case TrashStatus::MountPoint:
        if (file) return QStringLiteral("Another file is mounted over it; nothing was moved.");
        return QStringLiteral("Another volume is mounted there; the root of a volume is never moved to the Trash.");
    case TrashStatus::Home:
        return QStringLiteral("The home folder, and a folder holding it, are never moved to the Trash.");
    case TrashStatus::HomeTrashUnmade:
        // Both values go into one arg() call, which fills the places in a single pass: a folder
        // name that itself holds "%2" stays as it is. Chained calls would put the error text into
        // the name.
        return QStringLiteral("The home Trash %1 could not be made (%2).")
            .arg(display_text(out.path), error_text(out.error));
    case TrashStatus::NoVolumeTrash:
        return QStringLiteral("There is no Trash on its volume (%1): %2 could not be made (%3).")
            .arg(display_text(out.top), display_text(out.path), error_text(out.error));
    case TrashStatus::VolumeTrashNotOwn:
        return QStringLiteral("There is no Trash on its volume (%1): %2 belongs to someone else or is open to others.")
            .arg(display_text(out.top), display_text(out.path));
    // EPERM gets words of its own, since the system's text for it would not tell the user that the
    // folder's ownership is the trouble.
    case TrashStatus::TrashUnusable:
        return QStringLiteral("The Trash %1 could not be used (%2).")
            .arg(display_text(out.path),
                 out.error == EPERM ? QStringLiteral("it is not a folder of yours alone") : error_text(out.error));
    case TrashStatus::InfoUnwritten:
        return QStringLiteral("Its entry in the Trash could not be written (%1).").arg(error_text(out.error));
    case TrashStatus::AnotherVolume:
        return file ? QStringLiteral("The Trash found is on another volume, and the file is never copied.")
                    : QStringLiteral("The Trash found is on another volume, and the folder is never copied.");
    case TrashStatus::MoveFailed:
        return QStringLiteral("It could not be moved into the Trash (%1).").arg(error_text(out.error));
    case TrashStatus::SwappedPutBack:
        return QStringLiteral(
            "Another folder took its name at the last instant and was moved instead; it has been put back, "
            "and nothing is in the Trash.");
    case TrashStatus::SwappedLeftInTrash:
        return QStringLiteral(
                   "Another folder took its name at the last instant and was moved instead; it could not be put "
                   "back and is in the Trash as %1.")
            .arg(display_text(out.path));
    }
    // Reached only by a value that has no case above; the reason is then empty, as it is for
    // Moved.
    return {};
}

}  // namespace

platform::TrashTarget trash_target(const analysis::ResultGrid& grid, int row, const std::string& root) {
    platform::TrashTarget target;
    const analysis::RowInfo& info = grid.info(row);
    // Any other kind of row gives a default target, with no root and no name filled in.
    if (info.kind != analysis::RowKind::Subdirectory) return target;
    // The counted root's identity is taken from the Parent row, which is searched for by kind, not
    // assumed at a fixed place. Without such a row `root_id` keeps its default.
    for (int r = analysis::ResultGrid::FixedRows; r < grid.RowCount(); ++r)
        if (grid.info(r).kind == analysis::RowKind::Parent) target.root_id = {grid.info(r).dev(), grid.info(r).ino};
    target.root = root;
    // Cell takes the column first: this is the row's text in column 0, used as the folder's name
    // below `root`.
    target.name = grid.Cell(0, row);
    target.id = {info.dev(), info.ino};
    return target;
}

// The answer holds for this moment only. The move does not build on it: it hands the target to the
// platform afresh and reports its own outcome.
TrashCheck may_move_to_trash(const platform::TrashTarget& target) {
    const platform::TrashOutcome out = platform::check_trashable(target);
    return {out.ok(), reason_for(out)};
}

TrashResult move_to_trash(const platform::TrashTarget& target) {
    const platform::TrashOutcome out = platform::move_folder_to_trash(target);
    return {out.ok(), reason_for(out)};
}

// Climbs the parent links from the file's folder to the counted root, noting each folder's name
// and identity. For a file in b, below a, below the root /data, the climb collects b, then a, and
// ends with `top` at /data; the target then holds root "/data" and folders a, b.
platform::TrashFileTarget file_trash_target(const analysis::KeptTree& tree, const analysis::LargeFile& file) {
    platform::TrashFileTarget target;
    // A folder index outside the tree gives a default target, before anything is looked up with
    // it.
    if (file.dir >= tree.size()) return target;
    std::uint32_t top = file.dir;
    for (std::uint32_t at = file.dir; at != analysis::kKeptNone; at = tree.dir(at).parent) {
        top = at;
        // The root has no parent and is left out of `folders`: it goes into `root` and `root_id`
        // below.
        if (tree.dir(at).parent != analysis::kKeptNone)
            target.folders.emplace_back(std::string(tree.name(at)),
                                        platform::FolderId{tree.device(at), tree.dir(at).inode});
    }
    // The climb met the deepest folder first; the way down from the root needs the opposite order.
    std::reverse(target.folders.begin(), target.folders.end());
    target.root = std::string(tree.name(top));
    target.root_id = {tree.device(top), tree.dir(top).inode};
    target.name = file.name;
    // A file sits on its folder's device; one mounted over it is another.
    target.id = {tree.device(file.dir), file.facts.inode};
    // Size and time go along with the identity because a file can be rewritten under the same
    // inode.
    target.size = file.facts.apparent;
    target.mtime = file.facts.mtime;
    return target;
}

// Passing true chooses the file wording, here and in the move below.
TrashCheck may_move_file_to_trash(const platform::TrashFileTarget& target) {
    const platform::TrashOutcome out = platform::check_file_trashable(target);
    return {out.ok(), reason_for(out, true)};
}

TrashResult move_file_to_trash(const platform::TrashFileTarget& target) {
    const platform::TrashOutcome out = platform::move_file_to_trash(target);
    return {out.ok(), reason_for(out, true)};
}

}  // namespace app
