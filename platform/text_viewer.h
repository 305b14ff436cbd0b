// Showing a text file in the desktop's own viewer. The program has none of
// its own: it hands the file to `xdg-open` and goes on at once.
#pragma once

#include <string>
#include <vector>

namespace platform {

// The first folder of `path_list` (PATH's form: folders joined by ':') that
// holds `name` as an executable regular file, joined with `name`; "" when
// none does. Only absolute folders count: an empty entry, "." or any other
// relative one is skipped.
std::string find_on_path(const std::string& name, const std::string& path_list);

// `xdg-open` looked up on the process's PATH (the system's default search
// path when PATH is unset); "" when it is not there.
std::string find_text_viewer();

// Starts `viewer` with `file` as its one argument: no shell, so spaces,
// quotes and the like stay part of the name. The viewer runs in a session of
// its own and is neither waited for nor left behind as a zombie. False only
// when no process could be made.
bool start_text_viewer(const std::string& viewer, const std::string& file);

// Starts `argv[0]` with the arguments `argv` in the same way: no shell, a
// session of its own, never waited for, never a zombie. False when `argv`
// is empty or no process could be made.
bool start_detached(const std::vector<std::string>& argv);

}  // namespace platform
