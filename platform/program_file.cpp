#include "platform/program_file.h"

namespace platform {
namespace {

std::size_t name_start(const std::string& file_name) {
    const std::size_t slash = file_name.rfind('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

}  // namespace

std::string Directory_Part(const std::string& file_name) { return file_name.substr(0, name_start(file_name)); }

std::string File_Name_Part(const std::string& file_name) { return file_name.substr(name_start(file_name)); }

std::string Readme_Path(const std::string& program_file) {
    const std::string name = File_Name_Part(program_file);
    return Directory_Part(program_file) + name.substr(0, name.find('.')) + ".txt";
}

std::string Catalog_Path(const std::string& program_file) { return Directory_Part(program_file) + "catalog.txt"; }

}  // namespace platform
