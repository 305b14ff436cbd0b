/*
 * Splits a program's file name at its last slash and builds the names of its companion files from
 * the two parts.
 */
#include "platform/program_file.h"

namespace platform {
namespace {

std::size_t name_start(const std::string& file_name) {
    const std::size_t slash = file_name.rfind('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

}  // namespace

std::string directory_part(const std::string& file_name) { return file_name.substr(0, name_start(file_name)); }

std::string file_name_part(const std::string& file_name) { return file_name.substr(name_start(file_name)); }

std::string readme_path(const std::string& program_file) {
    const std::string name = file_name_part(program_file);
    // Only the name is searched for a dot, so "/opt/a.b/tool" gives "/opt/a.b/tool.txt"; without a
    // dot, substr keeps the whole name.
    return directory_part(program_file) + name.substr(0, name.find('.')) + ".txt";
}

std::string catalog_path(const std::string& program_file) { return directory_part(program_file) + "catalog.txt"; }

}  // namespace platform
