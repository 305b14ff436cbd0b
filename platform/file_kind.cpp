/*
 * Tests a path with stat, so a dangling link counts as nothing.
 */
#include "platform/file_kind.h"

#include <sys/stat.h>
#include <unistd.h>

namespace platform {

bool ordinary_file_exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool executable_file_exists(const std::string& path) {
    // X_OK alone would also accept a directory that may be searched.
    return ordinary_file_exists(path) && access(path.c_str(), X_OK) == 0;
}

}  // namespace platform
