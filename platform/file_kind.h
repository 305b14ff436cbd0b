// What kind of file a path names, following links.
#pragma once

#include <string>

namespace platform {

// True for a regular file (a link to one counts); false for a directory,
// anything else, or nothing.
bool ordinary_file_exists(const std::string& path);

// A regular file (or a link to one) that this process may execute.
bool executable_file_exists(const std::string& path);

}  // namespace platform
