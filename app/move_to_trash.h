// Moving a counted folder to the desktop's Trash as freedesktop.org has it:
// the home trash ($XDG_DATA_HOME/Trash) for a folder on its volume, else the
// volume's own $topdir/.Trash/UID (a sticky .Trash) or $topdir/.Trash-UID.
// The folder is renamed into the trash's files/ after its info/*.trashinfo
// is written; it is never copied, never deleted, never reached through a
// link. (QFile::moveToTrash in Qt 6.4 moves a file into ./files of the
// working folder when it cannot make the home trash, and says it succeeded.)
#pragma once

#include <QString>

#include <string>
#include <sys/types.h>

namespace app {

// What the folder was when it was offered; the move refuses a folder that is
// no longer the same one.
struct FolderIdentity {
    dev_t dev = 0;
    ino_t ino = 0;
};

struct TrashCheck {
    bool ok = false;
    FolderIdentity identity;
    QString reason;  // why not, when !ok
};

// Whether `path` may go to the Trash: a directory itself (lstat'ed, not a
// link), not the root of a volume, neither the home folder nor one holding it.
TrashCheck check_trashable(const std::string& path);

struct TrashResult {
    bool moved = false;
    QString reason;  // why nothing was moved, when !moved
};

// Moves `path` to the Trash when it is still the folder `expected`.
TrashResult move_folder_to_trash(const std::string& path, const FolderIdentity& expected);

}  // namespace app
