#include "settings/window_settings.h"

#include <stdexcept>
#include <string_view>
#include <vector>

#include "platform/profile_file.h"
#include "settings/settings_values.h"
#include "platform/path.h"

namespace settings {

namespace {

constexpr std::string_view kSection = "";
constexpr std::string_view kDriveKey = "MainForm1.DriveComboBox1.Drive";
constexpr std::string_view kDirectoryKey = "MainForm1.DirectoryListBox1.Directory";
constexpr std::string_view kDefaultDrive = "/";
constexpr std::string_view kVolumeRoot = "\\";  // the stored volume's root
// The View menu's choice, by its menu text; any other value is the default.
constexpr std::string_view kViewSizeKey = "View_Size";
constexpr std::string_view kApparentSizeValue = "Apparent Size";
constexpr std::string_view kDiskUsageValue = "Disk Usage";
// "Count Hard Links Once", a profile bool as the radio buttons are; off by default.
constexpr std::string_view kHardLinksOnceKey = "View_Hard_Links_Once";

struct RadioKey {
    const char* name;
    bool default_checked;
};
// Both tables' order: it decides which of two checked buttons wins.
constexpr RadioKey kRadioKeys[] = {
    {"Sort_By_Dir_Name_RadioButton", true},   {"Sort_By_Dir_Size_RadioButton", false},
    {"Sort_By_Num_Files_RadioButton", false}, {"Sort_Ascending_RadioButton", true},
    {"Sort_Descending_RadioButton", false},
};

bool has_nul(const std::string& text) { return text.find('\0') != std::string::npos; }

// "/data/" and "/data" are one directory; the slash may have been added by a
// save to keep a trailing blank (see keeping_trailing_blank).
using platform::without_trailing_slashes;

// A stored text that is a path, or the default when it cannot be one: a NUL
// would cut it, at the system call, into another path.
std::string read_path(const platform::ProfileFile& file, std::string_view key, std::string_view default_value) {
    std::string text = file.read_string(kSection, key, default_value);
    if (has_nul(text)) text = default_value;
    return text;
}

void load_drive(SettingsWindow& window, const platform::ProfileFile& file) {
    std::string drive = read_path(file, kDriveKey, kDefaultDrive);
    if (drive.empty()) drive = kDefaultDrive;  // "Invalid drive" for a blank would help nobody
    window.set_drive(without_trailing_slashes(drive));
}

void load_directory(SettingsWindow& window, const platform::ProfileFile& file) {
    const std::string directory = read_path(file, kDirectoryKey, kVolumeRoot);
    if (directory.empty()) return;  // stays where the volume put the list
    if (directory.front() == '/') {
        window.set_directory(without_trailing_slashes(directory));
        return;
    }
    const std::string root = window.drive();
    if (directory == kVolumeRoot) {
        window.set_directory(root);
        return;
    }
    window.set_directory(without_trailing_slashes(platform::with_trailing_slash(root) + directory));
}

// The profile file keeps a value on one line and trims blanks from its ends,
// so a path stored as it is must hold no line break and must not end in a
// blank or tab. Line breaks are legal in Linux names, and refusing such a path
// would keep the window from ever closing.
using platform::breaks_lines;

// The nearest ancestor that holds no line break: the user reopens close by.
std::string without_line_breaks(const std::string& path) {
    const auto line_break = path.find_first_of(platform::kLineBreaks);
    if (line_break == std::string::npos) return path;
    const auto slash = path.rfind('/', line_break);
    if (slash == std::string::npos) return std::string(kDefaultDrive);
    return path.substr(0, slash == 0 ? 1 : slash);
}

// A trailing "/" keeps a trailing blank from being trimmed; load drops it.
std::string keeping_trailing_blank(std::string path) {
    if (!path.empty() && (path.back() == ' ' || path.back() == '\t')) path += '/';
    return path;
}

}  // namespace

void Load_Window_Settings(SettingsWindow& window, const std::string& path) {
    const platform::ProfileFile file(path);
    // A missing key reads as "", which every integer reading turns into the default.
    auto read_16 = [&](std::string_view key, std::int32_t default_value) {
        return low_16_bits(read_profile_integer(file.read_string(kSection, key, ""), default_value));
    };
    window.set_window_top(read_16("window_top_posn", 20));
    window.set_window_left(read_16("window_left_posn", 4));
    window.set_window_width(read_16("window_Width", 593));
    window.set_window_height(read_16("window_Height", 357));
    for (const RadioKey& radio : kRadioKeys)
        window.set_radio_checked(radio.name,
                                 read_profile_bool(file.read_string(kSection, radio.name, ""), radio.default_checked));
    // Before the volume, which may end the load.
    window.set_disk_usage_view(
        platform::same_profile_name(file.read_string(kSection, kViewSizeKey, ""), kDiskUsageValue));
    window.set_hard_links_once_view(read_profile_bool(file.read_string(kSection, kHardLinksOnceKey, ""), false));
    load_drive(window, file);  // "Invalid drive" ends the load here
    load_directory(window, file);
}

void Save_Window_Settings(const SettingsWindow& window, const std::string& path) {
    // Every value is taken first and the file replaced once, so that a save
    // is all or nothing: no crash or full disk leaves half of one behind.
    std::vector<platform::ProfileFile::Edit> edits;
    auto write = [&](std::string_view key, const std::string& value) {
        edits.push_back({std::string(kSection), std::string(key), value});
    };
    write("window_top_posn", profile_integer_text(window.window_top()));
    write("window_left_posn", profile_integer_text(window.window_left()));
    write("window_ClientWidth", profile_integer_text(window.client_width()));
    write("window_ClientHeight", profile_integer_text(window.client_height()));
    for (const RadioKey& radio : kRadioKeys) write(radio.name, profile_bool_text(window.radio_checked(radio.name)));
    // A mount path with a line break falls back to "/": the absolute
    // directory written next wins over the drive at load anyway.
    const std::string drive = window.drive();
    write(kDriveKey, breaks_lines(drive) ? std::string(kDefaultDrive) : keeping_trailing_blank(drive));
    write(kDirectoryKey, keeping_trailing_blank(without_line_breaks(window.directory())));
    write(kViewSizeKey, std::string(window.disk_usage_view() ? kDiskUsageValue : kApparentSizeValue));
    write(kHardLinksOnceKey, profile_bool_text(window.hard_links_once_view()));
    platform::ProfileFile file(path);
    if (const auto size = file.size_over_limit()) throw SettingsFileTooLarge(path, *size);
    if (!file.write_strings(edits)) throw std::runtime_error("Unable to write to larchfld.ini");
}

SettingsFileTooLarge::SettingsFileTooLarge(std::string path, std::int64_t size)
    : std::runtime_error(path + " was not written: it is " + std::to_string(size) + " bytes, over the limit of " +
                         std::to_string(kLimit) + " bytes for a settings file"),
      path_(std::move(path)),
      size_(size) {}

}  // namespace settings
