// The directory a program is started on, from the path its command line gives.
#pragma once

#include <string>

namespace platform {

// What the directory must let the program do for it to count as found.
enum class StartAccess {
    Enter,  // any directory the path leads to: the window shows one it cannot read, and says so
    Read,   // one whose entries can be read: the report counts it at once
};

// The directory the kernel means by `directory`: relative to the working
// directory, symbolic links and ".." resolved as the kernel resolves them
// (`link/..` is the parent of the link's target), so that a link to a folder
// stands for the folder. 0 with its absolute path in `path` (no trailing '/'
// but for the root itself), else the errno that tells why it cannot be
// had with `access`; a removed directory is ENOENT.
int resolve_start_directory(const std::string& directory, StartAccess access, std::string& path);

}  // namespace platform
