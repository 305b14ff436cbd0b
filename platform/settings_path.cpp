#include "platform/settings_path.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace platform {

namespace {

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string Home_Folder() {
    std::string home = Environment("HOME");
    if (home.empty()) {
        if (const passwd* account = getpwuid(getuid()); account && account->pw_dir) home = account->pw_dir;
    }
    return home;
}

void Make_Folders(const std::string& folder) {
    for (auto slash = folder.find('/', 1); ; slash = folder.find('/', slash + 1)) {
        mkdir(folder.substr(0, slash).c_str(), 0700);
        if (slash == std::string::npos) break;
    }
}

}  // namespace

std::string Settings_File_Path() {
    std::string folder = Environment("XDG_CONFIG_HOME");
    if (folder.empty() || folder.front() != '/') folder = Home_Folder() + "/.config";
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    Make_Folders(folder);
    return (folder == "/" ? "" : folder) + "/larchfld.ini";
}

}  // namespace platform
