// Which program opens a folder for the user. Larchfield itself is offered
// for folders (its desktop entry says so), so the desktop's own opener
// (`xdg-open` and whatever it hands to) may well choose this program: a
// second Larchfield instead of a file manager. So the choice is worked out
// here in full, as the XDG rules for default applications work it out (MIME
// type inode/directory), this program is passed over wherever it stands,
// and the application chosen is started directly, its Exec line turned into
// arguments without a shell.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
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

// The desktop files under the data folders' applications folders, by ID
// (the path below the applications folder, '/' turned into '-'), the first
// file of an ID only, most important folder first. Each directory is listed
// once however many links lead to it, and only a few levels down.
struct DesktopFileIndex {
    std::vector<std::pair<std::string, std::string>> files;  // ID, file
    std::size_t folders_listed = 0;
};
DesktopFileIndex index_desktop_files(const XdgDirs& dirs);

// An application that says it opens folders.
struct FolderApplication {
    std::string id;       // its desktop file's ID, e.g. "org.xfce.thunar.desktop"
    std::string file;     // the desktop file itself
    std::string name;     // Name
    std::string icon;     // Icon
    std::string exec;     // Exec, its string escapes undone
    std::string program;  // Exec's program as found; "" when it is not there
};

// The applications for folders, the desktop's default first: the default
// application lists (mimeapps.list, the desktop's own ones first, in the XDG
// order of folders), then their added associations, then every desktop file
// whose MimeType names inode/directory; removed associations, hidden
// entries, terminal programs and programs that are not installed left out.
std::vector<FolderApplication> folder_applications(const XdgDirs& dirs);

// True when `application` would start this program: its desktop ID is
// Larchfield's, or its program, or a program its Exec line hands on to (as
// `env larchfield %f` does), is the file `own_program` (the running
// executable) or a program called larchfield. Programs named without a
// folder are looked for on `path_list`.
bool is_this_program(const FolderApplication& application, const std::string& own_program,
                     const std::string& path_list);

// The arguments that start `application` on `folder`, as its Exec line says.
// The line is read by the desktop-file rules: arguments quoted whole in
// double quotes, reserved characters only inside quotes, field codes only
// outside them. A file field code (%f %F %u %U) stands alone as an argument
// and becomes the folder (or its file URL) as one whole argument; the folder
// is added at the end when the line has none. Empty when the line breaks
// those rules (a field code in quotes or glued to other text, more than one
// file code, an unknown code) or would hand the folder to a shell as its
// command text (`sh -c %f`), so that the next application is tried.
std::vector<std::string> folder_command(const FolderApplication& application, const std::string& folder);

// How to open a folder: start `command`, the first application for folders
// that is not this program; or say that nothing can.
struct FolderOpening {
    enum class Way { Command, NoFileManager } way = Way::NoFileManager;
    std::vector<std::string> command;
};
FolderOpening how_to_open_folder(const std::string& folder, const XdgDirs& dirs, const std::string& own_program);

}  // namespace platform
