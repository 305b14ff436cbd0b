// Load_Window_Settings and Save_Window_Settings: the main window's place, its
// sort choices, its volume and its directory, and the View menu's size,
// carried from one use to the next
// in the settings file. The window is reached only through SettingsWindow.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "platform/profile_file.h"

namespace settings {

class SettingsWindow {
public:
    virtual ~SettingsWindow() = default;

    // Position and outer size on the screen, applied at once.
    virtual void set_window_top(int top) = 0;
    virtual void set_window_left(int left) = 0;
    virtual void set_window_width(int width) = 0;
    virtual void set_window_height(int height) = 0;
    virtual int window_top() const = 0;
    virtual int window_left() const = 0;
    virtual int client_width() const = 0;
    virtual int client_height() const = 0;

    // The five sort radio buttons, by their names. Setting a button to the
    // state it has runs nothing; checking one unchecks the others of its
    // group and runs its handler; unchecking one unchecks it alone.
    virtual bool radio_checked(const std::string& name) const = 0;
    virtual void set_radio_checked(const std::string& name, bool checked) = 0;

    // The volume selector (a mount path) and the directory list. Setting
    // them throws "Invalid drive" / "Invalid filename".
    virtual std::string drive() const = 0;
    virtual void set_drive(const std::string& mount_path) = 0;
    virtual std::string directory() const = 0;
    virtual void set_directory(const std::string& path) = 0;

    // The View menu's size: the space allocated to the files (true) or their
    // apparent size. Setting it starts no run; the next run counts with it.
    virtual bool disk_usage_view() const { return false; }
    virtual void set_disk_usage_view(bool /*on*/) {}
    // The View menu's "Count Hard Links Once": a file with several links
    // counts once, in the first row that meets it. Like the size, for the next run.
    virtual bool hard_links_once_view() const { return false; }
    virtual void set_hard_links_once_view(bool /*on*/) {}
};

// Reads the settings file at `path` and applies each value as it is read.
void Load_Window_Settings(SettingsWindow& window, const std::string& path);

// What Save_Window_Settings throws for a file it will never rewrite, one
// over the size limit: nothing was written, and trying again changes nothing.
class SettingsFileTooLarge : public std::runtime_error {
public:
    SettingsFileTooLarge(std::string path, std::int64_t size);
    const std::string& path() const { return path_; }
    std::int64_t size() const { return size_; }
    static constexpr std::int64_t kLimit = platform::ProfileFile::kMaxSize;

private:
    std::string path_;
    std::int64_t size_;
};

// Writes the keys in their order, in one replace of the file; throws
// "Unable to write to larchfld.ini" when it cannot (SettingsFileTooLarge for
// a file over the size limit), and the file is then as it was.
void Save_Window_Settings(const SettingsWindow& window, const std::string& path);

}  // namespace settings
