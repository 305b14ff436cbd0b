// A program the system's packages installed (ncdu, gdu, find): looked for
// where Debian puts them, since every test's own PATH is an empty folder.
#pragma once

#include <unistd.h>

#include <string>

inline std::string system_program(const std::string& name) {
    for (const char* dir : {"/usr/bin", "/bin", "/usr/local/bin"}) {
        const std::string path = std::string(dir) + "/" + name;
        if (access(path.c_str(), X_OK) == 0) return path;
    }
    return {};
}
