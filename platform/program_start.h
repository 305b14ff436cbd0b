// Starting another program: found on PATH's absolute folders, given its
// arguments as they are (no shell, so no name is ever read as a command),
// and left to run on its own.
#pragma once

#include <string>
#include <vector>

namespace platform {

// The first folder of `path_list` (PATH's form: folders joined by ':') that
// holds `name` as an executable regular file, joined with `name`; "" when
// none does. Only absolute folders count: an empty entry, "." or any other
// relative one is skipped.
std::string find_on_path(const std::string& name, const std::string& path_list);

// The process's PATH, or the system's default search path when it is unset.
std::string program_search_path();

// Starts `argv[0]` with the arguments `argv`: no shell, a session of its
// own, never waited for, never a zombie. False when `argv` is empty or no
// process could be made.
bool start_detached(const std::vector<std::string>& argv);

}  // namespace platform
