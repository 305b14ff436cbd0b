// The window program's command line: `larchfield [DIRECTORY | --scan FILE]`, after Qt has
// taken its own options (-platform, -style, ...) out of it.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace app {

inline constexpr const char* kLarchfieldUsage = "usage: larchfield [DIRECTORY | --scan FILE]";
// What --help prints: the usage line, then what the window is and its options.
extern const char* const kLarchfieldHelp;
// What --version prints.
extern const char* const kLarchfieldVersion;

struct StartArguments {
    bool usage_error = false;
    bool help = false;                     // --help: print kLarchfieldHelp, exit 0
    bool version = false;                  // --version: print kLarchfieldVersion, exit 0
    std::optional<std::string> directory;  // as given, raw bytes
    std::optional<std::string> scan;       // --scan FILE: a scan to show instead of the live volumes
};

// `args` without the program's name. One DIRECTORY or one --scan FILE
// (--scan=FILE) at most; anything that
// looks like an option is bad usage, unless it follows "--"; --help and
// --version alone (before "--") ask for their text, whatever else is there.
StartArguments parse_start_arguments(const std::vector<std::string>& args);

// DIRECTORY as a full path, by platform::resolve_start_directory: relative
// to the working folder, links resolved (a folder handed over through a link
// is meant as the folder itself). A path that leads to no directory comes
// back made absolute only, so that opening it fails as any missing directory
// does.
std::string start_directory_path(const std::string& directory);

// Under Wayland a client cannot place its window, so the remembered position
// could not hold: with XWayland at hand (DISPLAY set) and no platform chosen
// by QT_QPA_PLATFORM or -platform, asks Qt for xcb, wayland as the fallback.
// True when it set QT_QPA_PLATFORM; forget_platform_choice() then takes it
// back once the application object exists, so that the programs we start
// (xdg-open and what it opens) do not inherit it.
bool prefer_xcb_under_wayland(int argc, char** argv);
void forget_platform_choice();

// Why the window could not be shown, or empty when it can: Qt would abort
// with a core dump on a missing display, so main() asks first. Reads the
// platform Qt would take (QT_QPA_PLATFORM, or -platform in argv; xcb by
// default) and, for xcb, connects to DISPLAY once.
std::string missing_display_reason(int argc, char** argv);

}  // namespace app
