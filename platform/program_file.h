// Where the files that ship beside the program are: the readme and the
// catalogue sit in the directory of the running program's own file.
#pragma once

#include <string>

namespace platform {

// Everything up to and including the last '/'; "" when there is none.
std::string directory_part(const std::string& file_name);
// Everything after the last '/'.
std::string file_name_part(const std::string& file_name);

// The program's directory, its name cut before the first '.', then ".txt":
// /opt/larch/larchfield.bin -> /opt/larch/larchfield.txt.
std::string readme_path(const std::string& program_file);
// The program's directory followed by "catalog.txt".
std::string catalog_path(const std::string& program_file);

}  // namespace platform
