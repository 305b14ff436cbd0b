#include "app/start_arguments.h"
#include "platform/path.h"
#include "platform/start_directory.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace app {

StartArguments parse_start_arguments(const std::vector<std::string>& args) {
    StartArguments result;
    bool options_end = false;
    for (const std::string& arg : args) {
        if (!options_end && arg == "--") {
            options_end = true;
            continue;
        }
        if ((!options_end && arg.size() > 1 && arg[0] == '-') || result.directory) {
            result.usage_error = true;
            result.directory.reset();
            return result;
        }
        result.directory = arg;
    }
    return result;
}

std::string start_directory_path(const std::string& directory) {
    if (directory.empty()) return directory;
    std::string path;
    if (platform::resolve_start_directory(directory, platform::StartAccess::Enter, path) == 0) return path;
    if (directory[0] == '/') return directory;
    const std::unique_ptr<char, decltype(&std::free)> cwd(getcwd(nullptr, 0), &std::free);
    if (!cwd) return directory;
    return platform::with_trailing_slash(cwd.get()) + directory;
}

bool prefer_xcb_under_wayland(int argc, char** argv) {
    auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value;
    };
    if (!set("WAYLAND_DISPLAY") || !set("DISPLAY") || set("QT_QPA_PLATFORM")) return false;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0 || std::strncmp(argv[i], "-platform=", 10) == 0) return false;
    setenv("QT_QPA_PLATFORM", "xcb;wayland", 1);
    return true;
}

void forget_platform_choice() { unsetenv("QT_QPA_PLATFORM"); }

}  // namespace app
