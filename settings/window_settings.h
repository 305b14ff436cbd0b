// Load_Window_Settings and Save_Window_Settings: the main window's place, its
// sort choices, its volume and its directory, carried from one use to the next
// in the settings file. The window is reached only through SettingsWindow.
#pragma once

#include <string>

namespace settings {

class SettingsWindow {
public:
    virtual ~SettingsWindow() = default;

    // Position and outer size on the screen, applied at once.
    virtual void SetWindowTop(int top) = 0;
    virtual void SetWindowLeft(int left) = 0;
    virtual void SetWindowWidth(int width) = 0;
    virtual void SetWindowHeight(int height) = 0;
    virtual int WindowTop() const = 0;
    virtual int WindowLeft() const = 0;
    virtual int ClientWidth() const = 0;
    virtual int ClientHeight() const = 0;

    // The five sort radio buttons, by their names. Setting a button to the
    // state it has runs nothing; checking one unchecks the others of its
    // group and runs its handler; unchecking one unchecks it alone.
    virtual bool RadioChecked(const std::string& name) const = 0;
    virtual void SetRadioChecked(const std::string& name, bool checked) = 0;

    // The volume selector (a mount path) and the directory list. Setting
    // them throws "Invalid drive" / "Invalid filename".
    virtual std::string Drive() const = 0;
    virtual void SetDrive(const std::string& mount_path) = 0;
    virtual std::string Directory() const = 0;
    virtual void SetDirectory(const std::string& path) = 0;
};

// Reads the settings file at `path` and applies each value as it is read.
void Load_Window_Settings(SettingsWindow& window, const std::string& path);

// Writes the keys in their order, in one replace of the file; throws
// "Unable to write to larchfld.ini" when it cannot, and the file is then as
// it was.
void Save_Window_Settings(const SettingsWindow& window, const std::string& path);

}  // namespace settings
