/*
 * Works out the settings path afresh on each call, making its folder on the way and ignoring mkdir
 * failures.
 */
#include "platform/settings_path.h"
#include "platform/path.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace platform {

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string home_folder() {
    std::string home = environment("HOME");
    if (home.empty()) {
        if (const passwd* account = getpwuid(getuid()); account && account->pw_dir) home = account->pw_dir;
    }
    return home;
}

void make_folders(const std::string& folder) {
    // For "/a/b" this makes "/a", then "/a/b": at npos substr takes the whole string, so the last
    // folder is made before the break.
    for (auto slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        mkdir(folder.substr(0, slash).c_str(), 0700);
        if (slash == std::string::npos) break;
    }
}

}  // namespace

std::string settings_file_path() {
    std::string folder = environment("XDG_CONFIG_HOME");
    if (folder.empty() || folder.front() != '/') folder = home_folder() + "/.config";
    folder = without_trailing_slashes(folder);
    make_folders(folder);
    // A root folder adds nothing, so the result is "/larchfld.ini" without a doubled slash.
    return (folder == "/" ? "" : folder) + "/larchfld.ini";
}

}  // namespace platform
