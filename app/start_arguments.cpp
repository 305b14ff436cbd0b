/*
 * Turns the command line into a StartArguments, a typed directory into a full path, and the
 * environment into a choice of Qt platform. The platform functions share their state through the
 * process environment: prefer_xcb_under_wayland() may write QT_QPA_PLATFORM,
 * missing_display_reason() reads it, and forget_platform_choice() removes it. They therefore have
 * to run in that order. The two that take argv look for -platform in it, so they need the
 * arguments as they were before Qt took its own options out.
 */
#include "app/start_arguments.h"
#include "platform/path.h"
#include "platform/start_directory.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <unistd.h>
#include <xcb/xcb.h>

#ifndef LARCHFIELD_VERSION
// Has to be a string literal, as the compiler joins it to the text before it: "larchfield " and
// "1.0" become "larchfield 1.0".
#define LARCHFIELD_VERSION "1.0"
#endif

namespace app {

const char* const kLarchfieldVersion = "larchfield " LARCHFIELD_VERSION;

const char* const kLarchfieldHelp =
    "usage: larchfield [DIRECTORY | --scan FILE]\n"
    "Shows where the space on a disk goes: pick a volume and a directory, press\n"
    "Update Dir Info (F5), and the grid lists the files directly in it and each\n"
    "subdirectory with the KB and number of files of its whole subtree.\n"
    "With DIRECTORY, the window opens there and counts it at once.\n"
    "\n"
    "  --scan FILE show the scan in FILE (ncdu's JSON export, as larchfield-report\n"
    "              --export, ncdu -o and gdu -o write it) read-only, in place of\n"
    "              the live volumes\n"
    "  --help      show this help and exit\n"
    "  --version   show the version and exit\n"
    "  --          what follows is the DIRECTORY, even if it starts with '-'\n"
    "Qt's own options (-platform NAME, -style NAME, ...) are taken as well.\n"
    "The same count in a terminal: larchfield-report. Manual: man larchfield\n";

StartArguments parse_start_arguments(const std::vector<std::string>& args) {
    StartArguments result;
    bool options_end = false;
    // A pass of its own, so that --help wins over errors: "--bogus --help" gives help, not bad
    // usage. It stops at "--", after which "--help" is a directory's name.
    for (const std::string& arg : args) {
        if (arg == "--") break;
        if (arg == "--help") result.help = true;
        else if (arg == "--version") result.version = true;
    }
    if (result.help || result.version) return result;
    // Drops what was accepted so far, so that a result with usage_error set names neither a
    // directory nor a scan.
    auto bad = [&result] {
        result.usage_error = true;
        result.directory.reset();
        result.scan.reset();
        return result;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!options_end && arg == "--") {
            options_end = true;
            continue;
        }
        if (!options_end && (arg == "--scan" || arg.starts_with("--scan="))) {
            if (result.scan || result.directory) return bad();
            if (arg == "--scan") {
                // Takes the next argument as the file whatever it looks like: "--scan -x" names
                // the file "-x". Advancing i keeps the loop from reading it again as a directory.
                if (++i == args.size()) return bad();
                result.scan = args[i];
            } else {
                // 7 is the length of "--scan=", so "--scan=a.json" leaves "a.json".
                result.scan = arg.substr(7);
            }
            if (result.scan->empty()) return bad();
            continue;
        }
        // A lone "-" passes as a directory because of the size test. The other two tests refuse a
        // second target, also after "--".
        if ((!options_end && arg.size() > 1 && arg[0] == '-') || result.directory || result.scan) return bad();
        result.directory = arg;
    }
    return result;
}

std::string start_directory_path(const std::string& directory) {
    if (directory.empty()) return directory;
    std::string path;
    if (platform::resolve_start_directory(directory, platform::StartAccess::Enter, path) == 0) return path;
    if (directory[0] == '/') return directory;
    // With a null buffer getcwd() allocates the text itself, which free() must release. It fails
    // when the working folder has been deleted, for instance; the directory then goes back as
    // typed.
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
    // The variable is unset or empty here, and overwriting covers the empty case.
    setenv("QT_QPA_PLATFORM", "xcb;wayland", 1);
    return true;
}

// Call it just when prefer_xcb_under_wayland() returned true; otherwise it would remove a choice
// the user made.
void forget_platform_choice() { unsetenv("QT_QPA_PLATFORM"); }

namespace {

const char* env_text(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

bool x11_display_answers() {
    int screen = 0;
    // xcb_connect() hands back an object even when it fails, so the error has to be asked for, and
    // a failed connection has to be disconnected too.
    xcb_connection_t* c = xcb_connect(nullptr, &screen);
    const bool ok = c && !xcb_connection_has_error(c);
    if (c) xcb_disconnect(c);
    return ok;
}

// Why one platform plugin could not start, or empty.
std::string platform_failure(std::string_view platform) {
    if (platform == "xcb") {
        const char* display = env_text("DISPLAY");
        if (!display) return "no display (DISPLAY is not set)";
        if (!x11_display_answers()) return "cannot open display '" + std::string(display) + "'";
        return {};
    }
    // Also takes names such as "wayland-egl". Just the environment is looked at here; no
    // connection is tried.
    if (platform.starts_with("wayland")) {
        if (!env_text("WAYLAND_DISPLAY") && !env_text("WAYLAND_SOCKET"))
            return "no display (WAYLAND_DISPLAY is not set)";
        return {};
    }
    return {};  // offscreen, vnc, eglfs, ...: Qt's own business
}

}  // namespace

std::string missing_display_reason(int argc, char** argv) {
    std::string platforms = env_text("QT_QPA_PLATFORM") ? env_text("QT_QPA_PLATFORM") : "";
    // Runs after the environment was read, so an option beats the variable, and the last of
    // several options wins.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 && i + 1 < argc) platforms = argv[i + 1];
        else if (std::strncmp(argv[i], "-platform=", 10) == 0) platforms = argv[i] + 10;
    }
    if (platforms.empty()) platforms = "xcb";
    // "xcb;wayland": Qt tries each in turn, so one that starts is enough.
    std::string first_failure;
    std::string_view rest = platforms;
    while (true) {
        // For "xcb;wayland" end is 3: the first item is "xcb", and removing 4 characters leaves
        // "wayland". On the last item end is npos, and substr() takes the rest.
        const std::size_t end = rest.find(';');
        const std::string_view one = rest.substr(0, end);
        const std::string name(one.substr(0, one.find(':')));  // "vnc:size=..." carries options
        const std::string failure = platform_failure(name);
        if (failure.empty()) return {};
        // When no platform can start, the reason given is that of the first in the list, the one
        // Qt would have preferred.
        if (first_failure.empty()) first_failure = failure;
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return first_failure;
}

}  // namespace app
