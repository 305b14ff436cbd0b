// Showing a text file in the desktop's own viewer. The program has none of
// its own: it hands the file to `xdg-open` and goes on at once.
#pragma once

#include <string>

namespace platform {

// `xdg-open` looked up on the process's PATH (the system's default search
// path when PATH is unset); "" when it is not there.
std::string find_text_viewer();

// Starts `viewer` with `file` as its one argument, as `start_detached` starts
// a program. False only when no process could be made.
bool start_text_viewer(const std::string& viewer, const std::string& file);

}  // namespace platform
