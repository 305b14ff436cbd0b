// Moving a counted folder to the desktop's Trash (the home trash, or the
// volume's own .Trash-UID), never deleting it and never through a link.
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

// Moves `path` to the Trash when it is still the folder `expected`; "" on
// success, else why nothing was moved.
QString move_folder_to_trash(const std::string& path, const FolderIdentity& expected);

}  // namespace app
