// Which program opens a folder for the user. Larchfield itself is offered
// for folders (its desktop entry says so), so on a desktop with no file
// manager set as the default the desktop's choice for folders is this
// program: handing a folder to `xdg-open` then starts a second Larchfield.
// The choice is worked out here as the desktop works it out (the XDG rules
// for default applications, MIME type inode/directory), so that this
// program is passed over for the next application, started directly.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Where the desktop keeps its application lists, from the environment with
// the XDG defaults.
struct XdgDirs {
    std::string config_home;               // XDG_CONFIG_HOME, else ~/.config
    std::vector<std::string> config_dirs;  // XDG_CONFIG_DIRS, else /etc/xdg
    std::string data_home;                 // XDG_DATA_HOME, else ~/.local/share
    std::vector<std::string> data_dirs;    // XDG_DATA_DIRS, else /usr/local/share:/usr/share
    std::vector<std::string> desktops;     // XDG_CURRENT_DESKTOP, lower case
    std::string path;                      // PATH, for programs named without a folder
};
XdgDirs xdg_dirs_from_environment();

// An application that says it opens folders.
struct FolderApplication {
    std::string id;       // its desktop file's ID, e.g. "org.xfce.thunar.desktop"
    std::string file;     // the desktop file itself
    std::string name;     // Name
    std::string icon;     // Icon
    std::string exec;     // Exec, unescaped
    std::string program;  // Exec's program as found; "" when it is not there
};

// The applications for folders, the desktop's default first: the default
// application lists (mimeapps.list, the desktop's own ones first, in the XDG
// order of folders), then their added associations, then every desktop file
// whose MimeType names inode/directory; removed associations, hidden
// entries, terminal programs and programs that are not installed left out.
std::vector<FolderApplication> folder_applications(const XdgDirs& dirs);

// True when `application` is this program: its desktop ID is Larchfield's,
// or its program is the file `own_program` (the running executable).
bool is_this_program(const FolderApplication& application, const std::string& own_program);

// The arguments that start `application` on `folder`, as its Exec line says
// (quoting and field codes as desktop files define them; the folder is
// added at the end when Exec has no place for a file). Empty when the line
// cannot be read.
std::vector<std::string> folder_command(const FolderApplication& application, const std::string& folder);

// How to open a folder: hand it to the desktop's own opener (`xdg-open`),
// whose choice is another program or unknown here; start `command`, the
// next application after this program; or say that nothing can.
struct FolderOpening {
    enum class Way { DesktopOpener, Command, NoFileManager } way = Way::DesktopOpener;
    std::vector<std::string> command;
};
FolderOpening how_to_open_folder(const std::string& folder, const XdgDirs& dirs, const std::string& own_program);

}  // namespace platform
