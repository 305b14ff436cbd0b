// Moving a counted folder to the desktop's Trash as freedesktop.org has it:
// the home trash ($XDG_DATA_HOME/Trash) for a folder on its mount, else the
// mount's own $topdir/.Trash/UID (a sticky .Trash of root's) or $topdir/.Trash-UID.
// The folder is renamed into the trash's files/ after its info/*.trashinfo
// is written; it is never copied, never deleted, never reached through a
// link, and it is the folder the count met or nothing at all.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace platform {

struct FolderId {
    std::uint64_t dev = 0;
    std::uint64_t ino = 0;
    bool known() const { return ino != 0; }
    bool operator==(const FolderId&) const = default;
};

// A folder as a count met it: the entry `name` of the counted directory
// `root` (the path the count opened), both with the identity the count saw.
struct TrashTarget {
    std::string root;
    FolderId root_id;
    std::string name;
    FolderId id;
};

// A regular file as a count met it: below the counted `root`, through the
// folders `folders` (each name with the identity the count saw), the entry
// `name` with the identity, apparent size and modification time the count saw.
struct TrashFileTarget {
    std::string root;
    FolderId root_id;
    std::vector<std::pair<std::string, FolderId>> folders;
    std::string name;
    FolderId id;
    std::int64_t size = 0;
    std::int64_t mtime = 0;  // seconds
};

enum class TrashStatus {
    Moved,
    NotOffered,          // no folder of a count: no name, no identity, a volume's root
    RootReplaced,        // the counted directory is no longer at its path
    RootGone,            // its path can no longer be opened (`error`)
    Gone,                // the folder is no longer there
    NotAFolder,          // a link or another kind of file has its name now
    NotAFile,            // a file's name: a link, a folder or another kind of file has it now
    Changed,             // the file's size or modification time is not the count's
    FolderChanged,       // a folder on the way to the file is gone or another one
    Replaced,            // another folder has its name now
    MountPoint,          // something is mounted there
    Home,                // the home folder, or one holding it
    HomeTrashUnmade,     // the home trash `path` could not be made (`error`)
    NoVolumeTrash,       // no trash on the mount whose top is `top`: `path` could not be made (`error`)
    VolumeTrashNotOwn,   // `path` on that mount belongs to someone else, or others may use it
    TrashUnusable,       // `path` (files/ or info/) is no folder of the user's alone, or could not be made
    InfoUnwritten,       // the .trashinfo could not be written (`error`)
    AnotherVolume,       // the trash found is on another mount
    MoveFailed,          // the rename failed (`error`)
    SwappedPutBack,      // another folder took its name at the last instant; it was put back
    SwappedLeftInTrash,  // ... and could not be put back: it is at `path` in the Trash
};

struct TrashOutcome {
    TrashStatus status = TrashStatus::NotOffered;
    int error = 0;
    std::string path;
    std::string top;
    bool ok() const { return status == TrashStatus::Moved; }
};

// Whether the target may go to the Trash now: Moved when it may.
TrashOutcome check_trashable(const TrashTarget& target);

// Moves the target to the Trash when it is still the folder the count met.
TrashOutcome move_folder_to_trash(const TrashTarget& target);

// The same for a regular file; refused when it has changed since the count.
TrashOutcome check_file_trashable(const TrashFileTarget& target);
TrashOutcome move_file_to_trash(const TrashFileTarget& target);

// `Path=` of a .trashinfo: every byte but unreserved ones and '/' as %XX.
std::string trash_path_encoding(const std::string& bytes);

}  // namespace platform
