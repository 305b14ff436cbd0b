// How our paths are spelled, in one place: directories passed around end in
// '/', paths shown or compared do not, and a path that holds a line break
// cannot sit on one line of the settings file.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// CR, LF and NUL: the profile file keeps a value on one line, and a NUL
// would cut a path, at the system call, into another path.
inline constexpr std::string_view kLineBreaks("\r\n\0", 3);

// `path` ending in one '/' more if it did not end in one; "" becomes "/".
std::string with_trailing_slash(std::string path);

// `path` without the '/'s it ends in; "/" stays "/".
std::string without_trailing_slashes(std::string path);

// `name` inside the directory `parent`.
std::string child_path(std::string parent, std::string_view name);

// Absolute (relative paths are taken from `base`), without empty or "."
// names; ".." is taken back by name, as the old platform did, not through
// the file system.
std::string normalized_path(const std::string& path, const std::string& base);

bool breaks_lines(std::string_view text);

}  // namespace platform
