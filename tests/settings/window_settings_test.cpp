/*
 * Checks that a window's settings are loaded from a profile file and saved back to it, by running
 * the real load and save against a fake window and real files in a temporary tree. A test writes
 * the file, lets Load_Window_Settings drive the FakeWindow, and compares the recorded calls and
 * final state; Save_Window_Settings then reads that window, and the file's bytes are compared. The
 * order of calls matters: position, size and buttons come first, then the drive, then the
 * directory, because setting the drive resets the directory and either of the last two may throw.
 * What was applied before a throw stays.
 */
#include "settings/window_settings.h"

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/settings_path.h"
#include "platform/volumes.h"
#include "tests/support/case_name.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/permission_checks.h"
#include "tests/support/temp_tree.h"

using namespace settings;

using namespace std::string_literals;

namespace {

// These two lists are the radio groups, and the first name in each is the button checked at the
// start. Within a group, checking one button clears the others.
const std::vector<std::string> kKeyButtons = {"Sort_By_Dir_Name_RadioButton", "Sort_By_Dir_Size_RadioButton",
                                              "Sort_By_Num_Files_RadioButton"};
const std::vector<std::string> kOrderButtons = {"Sort_Ascending_RadioButton", "Sort_Descending_RadioButton"};
// The order here fixes the meaning of the digits checked() returns. It copies from the two lists
// above, so it has to be defined after them: objects in one source file are initialised in order
// of definition.
const std::vector<std::string> kButtons = {kKeyButtons[0], kKeyButtons[1], kKeyButtons[2], kOrderButtons[0],
                                           kOrderButtons[1]};

// The window as the settings see it: records every call in order, keeps the
// radio buttons' group rules, and checks volumes and directories for real.
class FakeWindow : public SettingsWindow {
public:
    // Starts as "10010", by name and ascending, which is also what the load's defaults ask for.
    // That is why loading the defaults runs no click handler.
    explicit FakeWindow(std::vector<std::string> mount_paths = {"/"}) {
        for (const std::string& m : mount_paths) volumes_.push_back({m, "/dev/fake", "ext4"});
        for (const std::string& b : kButtons) radio_[b] = false;
        radio_[kKeyButtons[0]] = radio_[kOrderButtons[0]] = true;
    }

    std::vector<std::string> calls;
    std::vector<std::string> handlers;  // radio click handlers, in the order they ran
    int top = 100, left = 100, width = 640, height = 480;
    std::string current_drive = "/", current_directory = "/";
    bool disk_usage = false;
    bool hard_links_once = false;
    // Run whenever the drive or directory is asked for, before the answer is given. A test can use
    // them to look at the file in the middle of a save.
    std::function<void()> on_read_drive, on_read_directory;

    // "10010": the five buttons' checked states in the table's order.
    std::string checked() const {
        std::string bits;
        for (const std::string& b : kButtons) bits += radio_.at(b) ? '1' : '0';
        return bits;
    }
    // Keeps just the drive and directory calls, in order, so the place tests need not repeat the
    // position, size and button calls that come before them.
    std::vector<std::string> volume_calls() const {
        std::vector<std::string> out;
        for (const std::string& c : calls)
            if (c.rfind("drive ", 0) == 0 || c.rfind("directory ", 0) == 0) out.push_back(c);
        return out;
    }

    // The assignment inside to_string stores the value and records it in one step. Tests that set
    // the fields directly leave no trace in calls.
    void set_window_top(int v) override { calls.push_back("top " + std::to_string(top = v)); }
    void set_window_left(int v) override { calls.push_back("left " + std::to_string(left = v)); }
    void set_window_width(int v) override { calls.push_back("width " + std::to_string(width = v)); }
    void set_window_height(int v) override { calls.push_back("height " + std::to_string(height = v)); }
    int window_top() const override { return top; }
    int window_left() const override { return left; }
    // Saves ask for the client size while loads set the outer size, so the two differ by the
    // frame: 593 - 16 = 577 wide and 357 - 39 = 318 high. These are the numbers in the expected
    // files.
    int client_width() const override { return width - 16; }  // the frame takes its share
    int client_height() const override { return height - 39; }

    // An unknown name makes at() throw std::out_of_range. That is not a runtime_error, so error_of
    // lets it through and the test fails instead of taking it for a load error.
    bool radio_checked(const std::string& name) const override { return radio_.at(name); }
    // Follows the group rules of radio buttons: checking one clears its group and runs its
    // handler, while unchecking clears only that button and may leave the group with none checked.
    // The call is recorded before the early return, so a set that changes nothing shows up in
    // calls but not in handlers.
    void set_radio_checked(const std::string& name, bool checked) override {
        calls.push_back("radio " + name + (checked ? " 1" : " 0"));
        bool& state = radio_.at(name);
        if (state == checked) return;
        if (checked) {
            const auto& group = std::find(kKeyButtons.begin(), kKeyButtons.end(), name) != kKeyButtons.end()
                                    ? kKeyButtons
                                    : kOrderButtons;
            // Clears the button being checked as well; the assignment after this block sets it
            // again. The reference into the map stays valid because the group's names are already
            // keys, and a std::map does not move its elements.
            for (const std::string& other : group) radio_[other] = false;
            handlers.push_back(name);
            calls.push_back("handler " + name);
        }
        state = checked;
    }

    std::string drive() const override {
        if (on_read_drive) on_read_drive();
        return current_drive;
    }
    // Takes a mount path only if it matches one of the volumes exactly, then moves the directory
    // to the volume's root. A stored directory therefore has to be set after the drive or it would
    // be lost. An unknown path throws and leaves both as they were.
    void set_drive(const std::string& mount_path) override {
        calls.push_back("drive " + mount_path);
        for (const platform::Volume& v : volumes_)
            if (v.mount_path == mount_path) {
                current_drive = current_directory = mount_path;
                return;
            }
        throw std::runtime_error("Invalid drive");
    }
    std::string directory() const override {
        if (on_read_directory) on_read_directory();
        return current_directory;
    }
    bool disk_usage_view() const override { return disk_usage; }
    // The two view setters leave no entry in calls, so the exact call lists say nothing about
    // them. The tests check the fields instead.
    void set_disk_usage_view(bool on) override { disk_usage = on; }
    bool hard_links_once_view() const override { return hard_links_once; }
    void set_hard_links_once_view(bool on) override { hard_links_once = on; }
    void set_directory(const std::string& path) override {
        calls.push_back("directory " + path);
        // lstat does not follow a final symbolic link, so a link to a directory is refused like a
        // plain file. A relative or missing path is refused too, and the state changes only after
        // the check has passed.
        struct stat st {};
        if (path.empty() || path.front() != '/' || lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            throw std::runtime_error("Invalid filename");
        current_directory = path;
        // The drive follows the directory: a path outside the chosen volume moves the selector to
        // the volume that holds it. With volumes "/" and "@/vol", setting "@/other" ends on "/".
        current_drive = platform::volume_holding(path, volumes_);
    }

private:
    std::map<std::string, bool> radio_;
    std::vector<platform::Volume> volumes_;
};

// Gives the text of a runtime_error, or "(none)" when nothing was thrown, so one comparison covers
// both whether the action failed and how. Exceptions of other kinds pass through and fail the
// test.
std::string error_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(none)";
}

// The client size follows from the default outer size 593 by 357, less the fake frame's 16 and 39.
const std::string kDefaultsWritten =
    "window_top_posn=20\nwindow_left_posn=4\nwindow_ClientWidth=577\nwindow_ClientHeight=318\n"
    "Sort_By_Dir_Name_RadioButton=1\nSort_By_Dir_Size_RadioButton=0\nSort_By_Num_Files_RadioButton=0\n"
    "Sort_Ascending_RadioButton=1\nSort_Descending_RadioButton=0\n";

// What a save writes before the volume for a FakeWindow left as it was made.
const std::string kFakeStateWritten =
    "window_top_posn=100\nwindow_left_posn=100\nwindow_ClientWidth=624\nwindow_ClientHeight=441\n"
    "Sort_By_Dir_Name_RadioButton=1\nSort_By_Dir_Size_RadioButton=0\nSort_By_Num_Files_RadioButton=0\n"
    "Sort_Ascending_RadioButton=1\nSort_Descending_RadioButton=0\n";

class WindowSettingsTest : public ::testing::Test {
protected:
    // The tree must stay the first member: the initialisers of ini and base read it, and members
    // are initialised in the order they are declared.
    TempTree tree;
    std::string ini = tree.path("larchfld.ini");
    // The tree's root without its trailing '/', for volumes and directories.
    std::string base = tree.root().substr(0, tree.root().size() - 1);

    // "@" stands for the tree's root, "%" for the same without its leading '/'.
    std::string expand(std::string text) const {
        // With a root of /tmp/t/, "@/vol" becomes "/tmp/t/vol" and "%/vol" becomes "tmp/t/vol".
        // The search goes on after the inserted text, so a root that contains the mark itself
        // cannot make the loop run forever.
        for (const auto& [mark, with] : {std::pair{'@', base}, std::pair{'%', base.substr(1)}})
            for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at + with.size()))
                text.replace(at, 1, with);
        return text;
    }
    std::vector<std::string> expand(const std::vector<std::string>& texts) const {
        std::vector<std::string> out;
        for (const std::string& text : texts) out.push_back(expand(text));
        return out;
    }
};

// ---- first start ------------------------------------------------------------

TEST_F(WindowSettingsTest, FirstStartAppliesTheDefaultsInOrderAndTheSaveWritesAllThirteenKeys) {
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    // The value is copied before setenv, because changing the variable may invalidate the pointer
    // getenv returned. The null check keeps "not set" apart from "set to empty", and the restore
    // unsets the variable in the first case.
    const std::string saved_value = saved ? saved : "";
    setenv("XDG_CONFIG_HOME", tree.path("config").c_str(), 1);
    const std::string path = platform::settings_file_path();
    // Restored before the assertion below, which may leave the test early and would otherwise
    // leave the changed variable to later tests in the process.
    saved ? setenv("XDG_CONFIG_HOME", saved_value.c_str(), 1) : unsetenv("XDG_CONFIG_HOME");
    ASSERT_EQ(path, tree.path("config/larchfld.ini"));

    FakeWindow window;
    Load_Window_Settings(window, path);
    // With no file yet, every position, size and button is still set explicitly. The buttons
    // already have the states asked for, so the calls are recorded but no handler runs.
    EXPECT_EQ(window.calls,
              (std::vector<std::string>{"top 20", "left 4", "width 593", "height 357",
                                        "radio Sort_By_Dir_Name_RadioButton 1", "radio Sort_By_Dir_Size_RadioButton 0",
                                        "radio Sort_By_Num_Files_RadioButton 0", "radio Sort_Ascending_RadioButton 1",
                                        "radio Sort_Descending_RadioButton 0", "drive /", "directory /"}));
    EXPECT_TRUE(window.handlers.empty());
    EXPECT_FALSE(window.disk_usage);

    // The load set the outer width to 593, but the save writes the client width 577 under another
    // key. The thirteen keys are four for position and size, five buttons, two for the place and
    // two for the view.
    Save_Window_Settings(window, path);
    EXPECT_EQ(tree.read("config/larchfld.ini"),
              "[]\n" + kDefaultsWritten +
                  "MainForm1.DriveComboBox1.Drive=/\nMainForm1.DirectoryListBox1.Directory=/\n"
                  "View_Size=Apparent Size\nView_Hard_Links_Once=0\n");
}

// ---- integers and radio buttons -----------------------------------------------

struct LoadCase {
    const char* what;
    std::string lines;  // after "[]\n"
    int top, left, width, height;
    std::string checked;  // name, size, files, ascending, descending
    // Handlers expected to run, in order. Only a button that goes from unchecked to checked
    // appears here.
    std::vector<std::string> handlers;
};
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.what; }

class WindowSettingsLoadTest : public WindowSettingsTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(WindowSettingsLoadTest, AppliesWhatTheFileSays) {
    const LoadCase& c = GetParam();
    tree.write("larchfld.ini", "[]\n" + c.lines);
    FakeWindow window;
    Load_Window_Settings(window, ini);
    EXPECT_EQ(window.top, c.top);
    EXPECT_EQ(window.left, c.left);
    EXPECT_EQ(window.width, c.width);
    EXPECT_EQ(window.height, c.height);
    EXPECT_EQ(window.checked(), c.checked);
    EXPECT_EQ(window.handlers, c.handlers);
}

const std::string kSize = "Sort_By_Dir_Size_RadioButton", kFiles = "Sort_By_Num_Files_RadioButton",
                  kDescending = "Sort_Descending_RadioButton";

// The load goes through the buttons in its own order, not the file's. With size and files both 1,
// the default first checks name, which is already on, then size clears name, then files clears
// size: "00110" with two handlers. "any non-zero is true" lists descending first in the file, yet
// the size handler runs first. The outer size comes from window_Width and window_Height, so
// window_ClientWidth=1 has no effect. 98304 is 0x18000, whose low half reads as -32768, and
// "$123456789" needs more than 32 bits, so the height stays at its default.
INSTANTIATE_TEST_SUITE_P(
    Values, WindowSettingsLoadTest,
    ::testing::Values(
        LoadCase{"hex 0x", "window_top_posn=0x40\n", 64, 4, 593, 357, "10010", {}},
        LoadCase{"hex dollar", "window_top_posn=$40\n", 64, 4, 593, 357, "10010", {}},
        LoadCase{"low 16 bits", "window_top_posn=65636\nwindow_left_posn=98304\n", 100, -32768, 593, 357, "10010", {}},
        LoadCase{"not a number", "window_left_posn=abc\nwindow_Height=12px\n", 20, 4, 593, 357, "10010", {}},
        LoadCase{"size from the outer keys",
                 "window_Width=700\nwindow_Height=0x1F4\nwindow_ClientWidth=1\n",
                 20,
                 4,
                 700,
                 500,
                 "10010",
                 {}},
        LoadCase{"far outside every range",
                 "window_top_posn=99999999999999999999\nwindow_Width=-2147483649\nwindow_Height=$123456789\n",
                 20,
                 4,
                 593,
                 357,
                 "10010",
                 {}},
        LoadCase{
            "later of two checked wins", kSize + "=1\n" + kFiles + "=1\n", 20, 4, 593, 357, "00110", {kSize, kFiles}},
        LoadCase{"none checked", "Sort_By_Dir_Name_RadioButton=0\n", 20, 4, 593, 357, "00010", {}},
        LoadCase{"order unchecked", "Sort_Ascending_RadioButton=0\n", 20, 4, 593, 357, "10000", {}},
        LoadCase{"the form's own state",
                 "Sort_By_Dir_Name_RadioButton=1\n" + kSize + "=0\n" + kFiles + "=0\nSort_Ascending_RadioButton=1\n" +
                     kDescending + "=0\n",
                 20,
                 4,
                 593,
                 357,
                 "10010",
                 {}},
        LoadCase{"any non-zero is true",
                 kDescending + "=-7\n" + kSize + "=0x10\n",
                 20,
                 4,
                 593,
                 357,
                 "01001",
                 {kSize, kDescending}},
        LoadCase{"unreadable boolean gives the default",
                 "Sort_By_Dir_Name_RadioButton=yes\nSort_Ascending_RadioButton=\n" + kDescending + "=true\n",
                 20,
                 4,
                 593,
                 357,
                 "10010",
                 {}}),
    NameByWhat());

// ---- the View menu's size --------------------------------------------------------

struct ViewCase {
    // Used in the test's name through NameByWhat and in the printed case.
    const char* what;
    std::optional<std::string> value;  // nullopt: no such line
    bool disk_usage;
};
void PrintTo(const ViewCase& c, std::ostream* os) { *os << c.what; }

class WindowSettingsViewTest : public WindowSettingsTest, public ::testing::WithParamInterface<ViewCase> {};

// A value the program did not write is the default, Apparent Size; a save
// writes the choice back by its menu text, and it reads back the same.
TEST_P(WindowSettingsViewTest, ReadsTheSizeChoiceAndStoresItBack) {
    const ViewCase& c = GetParam();
    tree.write("larchfld.ini", "[]\n" + (c.value ? "View_Size=" + *c.value + "\n" : ""));
    FakeWindow window;
    window.disk_usage = !c.disk_usage;  // so that the load has to set it
    Load_Window_Settings(window, ini);
    EXPECT_EQ(window.disk_usage, c.disk_usage);

    Save_Window_Settings(window, ini);
    const std::string written = c.disk_usage ? "View_Size=Disk Usage\n" : "View_Size=Apparent Size\n";
    // The leading line break demands that the key start a line, so it cannot match as the tail of
    // a longer key. The file is printed if the check fails.
    EXPECT_NE(tree.read("larchfld.ini").find("\n" + written), std::string::npos) << tree.read("larchfld.ini");
    FakeWindow reopened;
    // Starts from the opposite choice again, so the second window can only get the right one from
    // the saved file.
    reopened.disk_usage = !c.disk_usage;
    Load_Window_Settings(reopened, ini);
    EXPECT_EQ(reopened.disk_usage, c.disk_usage);
}

// The whole text has to match, apart from letter case: "disk usage" counts, while "Disk" and "Disk
// Usage 2" fall back to the default. A number is no choice either, though the hard-links setting
// does use 1 and 0.
INSTANTIATE_TEST_SUITE_P(Values, WindowSettingsViewTest,
                         ::testing::Values(ViewCase{"missing", std::nullopt, false},
                                           ViewCase{"apparent size", "Apparent Size", false},
                                           ViewCase{"disk usage", "Disk Usage", true},
                                           ViewCase{"disk usage, typed in lower case", "disk usage", true},
                                           ViewCase{"empty", "", false}, ViewCase{"a number", "1", false},
                                           ViewCase{"a prefix", "Disk", false},
                                           ViewCase{"more than the text", "Disk Usage 2", false}),
                         NameByWhat());

struct HardLinksCase {
    const char* what;
    std::optional<std::string> value;  // nullopt: no such line
    bool once;
};
void PrintTo(const HardLinksCase& c, std::ostream* os) { *os << c.what; }

class WindowSettingsHardLinksTest : public WindowSettingsTest, public ::testing::WithParamInterface<HardLinksCase> {};

// Off unless the file says on as the radio buttons do; stored back as 1 or 0.
TEST_P(WindowSettingsHardLinksTest, ReadsTheChoiceAndStoresItBack) {
    const HardLinksCase& c = GetParam();
    tree.write("larchfld.ini", "[]\n" + (c.value ? "View_Hard_Links_Once=" + *c.value + "\n" : ""));
    FakeWindow window;
    // The opposite of what is expected, so a load that never set the choice would be caught,
    // including the cases that expect the default.
    window.hard_links_once = !c.once;
    Load_Window_Settings(window, ini);
    EXPECT_EQ(window.hard_links_once, c.once);
    Save_Window_Settings(window, ini);
    EXPECT_NE(tree.read("larchfld.ini").find(c.once ? "\nView_Hard_Links_Once=1\n" : "\nView_Hard_Links_Once=0\n"),
              std::string::npos)
        << tree.read("larchfld.ini");
}

// Read as a boolean with the default false, so "yes" gives false just as an empty or missing value
// does. The save then replaces "yes" with 0.
INSTANTIATE_TEST_SUITE_P(Values, WindowSettingsHardLinksTest,
                         ::testing::Values(HardLinksCase{"missing", std::nullopt, false},
                                           HardLinksCase{"on", "1", true}, HardLinksCase{"off", "0", false},
                                           HardLinksCase{"text", "yes", false}, HardLinksCase{"empty", "", false}),
                         NameByWhat());

// The volume may end the load; the size choice is read before it.
TEST_F(WindowSettingsTest, AVolumeThatEndsTheLoadLeavesTheSizeChoiceRead) {
    // The size choice stands after the drive in the file and is applied all the same, so it is the
    // load's own order that puts it first.
    tree.write("larchfld.ini", "[]\nMainForm1.DriveComboBox1.Drive=/not/mounted\nView_Size=Disk Usage\n");
    FakeWindow window;
    EXPECT_EQ(error_of([&] { Load_Window_Settings(window, ini); }), "Invalid drive");
    EXPECT_TRUE(window.disk_usage);
}

// ---- volume and directory -----------------------------------------------------

struct PlaceCase {
    const char* what;
    // A missing line and an empty value are different cases. Without the directory line the load
    // goes to the drive's root; with an empty one it makes no directory call at all.
    std::optional<std::string> drive, directory;  // nullopt: no such line
    std::vector<std::string> calls;               // from the drive on
    // Where the window stands after the load. The drive can differ from the one in the file,
    // because setting a directory moves the selector to the volume that holds it.
    std::string ends_on_drive, ends_in;
};
void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.what; }

class WindowSettingsPlaceTest : public WindowSettingsTest, public ::testing::WithParamInterface<PlaceCase> {};

TEST_P(WindowSettingsPlaceTest, PutsTheSelectorAndTheListWhereTheFileSays) {
    const PlaceCase& c = GetParam();
    // "other" lies beside the mounted "vol", so it belongs to the volume "/".
    tree.dir("vol/sub/dir");
    tree.dir("other");
    std::string text = "[]\n";
    if (c.drive) text += "MainForm1.DriveComboBox1.Drive=" + expand(*c.drive) + "\n";
    if (c.directory) text += "MainForm1.DirectoryListBox1.Directory=" + expand(*c.directory) + "\n";
    tree.write("larchfld.ini", text);

    FakeWindow window({"/", base + "/vol"});
    Load_Window_Settings(window, ini);
    EXPECT_EQ(window.volume_calls(), expand(c.calls));
    EXPECT_EQ(window.current_drive, expand(c.ends_on_drive));
    EXPECT_EQ(window.current_directory, expand(c.ends_in));
}

// A directory that does not start with '/' is joined to the stored drive: with "/" and
// "%/vol/sub/" the load asks for "@/vol/sub", and the selector then moves to "@/vol". A lone
// backslash means the drive's root. An absolute directory overrides the drive, but only after the
// drive has been set. A NUL in either value counts as if the line were missing, so the load goes
// to "/" instead of to the path cut off at the NUL.
INSTANTIATE_TEST_SUITE_P(
    keys, WindowSettingsPlaceTest,
    ::testing::Values(
        PlaceCase{
            "stored volume at its root", "@/vol", std::nullopt, {"drive @/vol", "directory @/vol"}, "@/vol", "@/vol"},
        PlaceCase{"backslash names the root", "@/vol", "\\", {"drive @/vol", "directory @/vol"}, "@/vol", "@/vol"},
        PlaceCase{"relative to the stored volume",
                  "@/vol",
                  "sub/dir",
                  {"drive @/vol", "directory @/vol/sub/dir"},
                  "@/vol",
                  "@/vol/sub/dir"},
        PlaceCase{
            "relative to the root volume", "/", "%/vol/sub/", {"drive /", "directory @/vol/sub"}, "@/vol", "@/vol/sub"},
        PlaceCase{
            "absolute wins over the drive", "@/vol", "@/other", {"drive @/vol", "directory @/other"}, "/", "@/other"},
        PlaceCase{"trailing slashes dropped",
                  "@/vol//",
                  "@/vol/sub/",
                  {"drive @/vol", "directory @/vol/sub"},
                  "@/vol",
                  "@/vol/sub"},
        PlaceCase{"empty directory leaves the list", "@/vol", "", {"drive @/vol"}, "@/vol", "@/vol"},
        PlaceCase{"neither key", std::nullopt, std::nullopt, {"drive /", "directory /"}, "/", "/"},
        PlaceCase{"empty drive is the default volume", "", "%/other", {"drive /", "directory @/other"}, "/", "@/other"},
        PlaceCase{"NUL makes a path unreadable", "@/vol\0/x"s, "@/other\0/x"s, {"drive /", "directory /"}, "/", "/"}),
    NameByWhat());

struct UnreachableCase {
    const char* what;
    std::string drive, directory, error;
    // Ends with the call that threw. If the drive fails, the list holds no directory call, since
    // the load stops there.
    std::vector<std::string> calls;
};
void PrintTo(const UnreachableCase& c, std::ostream* os) { *os << c.what; }

class WindowSettingsUnreachableTest : public WindowSettingsTest,
                                      public ::testing::WithParamInterface<UnreachableCase> {};

TEST_P(WindowSettingsUnreachableTest, StopsTheLoadWithThePlatformsError) {
    const UnreachableCase& c = GetParam();
    tree.dir("vol");
    tree.dir("other");
    tree.write("larchfld.ini",
               "[]\nwindow_top_posn=33\nSort_Descending_RadioButton=1\n"
               "MainForm1.DriveComboBox1.Drive=" +
                   expand(c.drive) + "\nMainForm1.DirectoryListBox1.Directory=" + expand(c.directory) + "\n");
    FakeWindow window({"/", base + "/vol"});
    EXPECT_EQ(error_of([&] { Load_Window_Settings(window, ini); }), c.error);
    EXPECT_EQ(window.volume_calls(), expand(c.calls));
    EXPECT_EQ(window.top, 33);  // what came before the failure stays applied
    // Only the descending button was in the file. Its handler cleared ascending, while the first
    // group kept its default.
    EXPECT_EQ(window.checked(), "10001");
}

// A drive letter from another system is passed on as the mount path "c", which matches no volume,
// so the directory "c:\data" is never tried. A missing directory fails one step later, after the
// drive has been set.
INSTANTIATE_TEST_SUITE_P(
    Places, WindowSettingsUnreachableTest,
    ::testing::Values(
        UnreachableCase{
            "missing directory", "@/vol", "@/missing", "Invalid filename", {"drive @/vol", "directory @/missing"}},
        UnreachableCase{"missing relative directory",
                        "@/vol",
                        "missing",
                        "Invalid filename",
                        {"drive @/vol", "directory @/vol/missing"}},
        UnreachableCase{"volume not mounted", "@/unmounted", "@/other", "Invalid drive", {"drive @/unmounted"}},
        UnreachableCase{"drive letter", "c", "c:\\data", "Invalid drive", {"drive c"}}),
    NameByWhat());

// ---- saving -------------------------------------------------------------------

TEST_F(WindowSettingsTest, ASaveRewritesOnlyItsOwnKeysAndKeepsEveryOtherByte) {
    tree.dir("vol/sub");
    // Holds things a careless save could damage: the same key in another section, a foreign key
    // whose value ends in a blank, a comment, and a further section after the empty-named one.
    const std::string before = expand(
        "; written by hand\n[other]\nwindow_top_posn=999\n\n[]\nwindow_Width=700\nforeign=keep me \n"
        "window_top_posn=1\nMainForm1.DirectoryListBox1.Directory=@/vol/sub\n\n[tail]\nx=y\n");
    tree.write("larchfld.ini", before);
    FakeWindow window({"/", base + "/vol"});
    Load_Window_Settings(window, ini);
    // Shows that the load took the outer width from the file. The save below must then write 700 -
    // 16 = 684 as the client width.
    ASSERT_EQ(window.width, 700);
    window.top = -5;
    Save_Window_Settings(window, ini);
    // Keys already in the section change where they stand, so window_top_posn keeps its line.
    // Missing keys are added after the section's last entry and before the blank line, not at the
    // end of the file. window_Width is not a key the save writes, so it keeps its 700.
    EXPECT_EQ(tree.read("larchfld.ini"),
              expand("; written by hand\n[other]\nwindow_top_posn=999\n\n[]\nwindow_Width=700\nforeign=keep me \n"
                     "window_top_posn=-5\nMainForm1.DirectoryListBox1.Directory=@/vol/sub\n"
                     "window_left_posn=4\nwindow_ClientWidth=684\nwindow_ClientHeight=318\n"
                     "Sort_By_Dir_Name_RadioButton=1\nSort_By_Dir_Size_RadioButton=0\n"
                     "Sort_By_Num_Files_RadioButton=0\nSort_Ascending_RadioButton=1\n"
                     "Sort_Descending_RadioButton=0\nMainForm1.DriveComboBox1.Drive=@/vol\n"
                     "View_Size=Apparent Size\nView_Hard_Links_Once=0\n\n[tail]\nx=y\n"));
}

struct StoreCase {
    const char* what;
    std::string drive, directory;                  // as the window has them
    std::string written_drive, written_directory;  // as the file then holds them
    std::string reopens_in;                        // the directory a load then gives
};
void PrintTo(const StoreCase& c, std::ostream* os) { *os << c.what; }

class WindowSettingsStoreTest : public WindowSettingsTest, public ::testing::WithParamInterface<StoreCase> {};

// A path the file cannot hold as it is must neither block the save (and with
// it the window's close) nor come back as another path.
TEST_P(WindowSettingsStoreTest, APathTheFileCannotHoldIsStoredSoItReopensNearby) {
    // The odd directories are made for real, because a load that reopens one of them goes through
    // the fake's lstat check.
    const StoreCase& c = GetParam();
    tree.dir("plain/sub");
    tree.dir("a\nb/sub");
    tree.dir("trail /sub\t");
    FakeWindow window({"/", base + "/plain", base + "/a\nb", base + "/trail "});
    // Set directly and not through set_drive and set_directory, so no check runs. The
    // carriage-return case depends on this, as "/x\ry" is not created.
    window.current_drive = expand(c.drive);
    window.current_directory = expand(c.directory);
    Save_Window_Settings(window, ini);
    EXPECT_EQ(tree.read("larchfld.ini"), "[]\n" + kFakeStateWritten +
                                             "MainForm1.DriveComboBox1.Drive=" + expand(c.written_drive) +
                                             "\nMainForm1.DirectoryListBox1.Directory=" + expand(c.written_directory) +
                                             "\nView_Size=Apparent Size\nView_Hard_Links_Once=0\n");

    // Mounts the same volumes again, because set_drive accepts only an exact mount path. The
    // trailing-blank drive would otherwise end the load.
    FakeWindow reopened({"/", base + "/plain", base + "/a\nb", base + "/trail "});
    Load_Window_Settings(reopened, ini);
    EXPECT_EQ(reopened.current_directory, expand(c.reopens_in));
}

// A line break or carriage return would split the entry, so the save goes up to a parent the file
// can hold: "@/a\nb/sub" is stored as "@", on the drive "/". Blanks at the end would be lost to
// the profile's trimming, so a '/' is put after them; the load drops that slash and gets "@/trail
// /sub\t" back exactly.
INSTANTIATE_TEST_SUITE_P(Paths, WindowSettingsStoreTest,
                         ::testing::Values(StoreCase{"plain", "@/plain", "@/plain/sub", "@/plain", "@/plain/sub",
                                                     "@/plain/sub"},
                                           StoreCase{"line break in the directory", "/", "@/a\nb/sub", "/", "@", "@"},
                                           StoreCase{"line break in the volume", "@/a\nb", "@/a\nb/sub", "/", "@", "@"},
                                           StoreCase{"carriage return", "/", "/x\ry", "/", "/", "/"},
                                           StoreCase{"trailing blanks", "@/trail ", "@/trail /sub\t", "@/trail /",
                                                     "@/trail /sub\t/", "@/trail /sub\t"}),
                         NameByWhat());

TEST_F(WindowSettingsTest, ASaveThatCannotWriteThrowsAndChangesNothing) {
    struct Case {
        const char* what;
        bool file_exists;
        mode_t folder_mode, file_mode;
    };
    // The second case has a writable file in a folder that is not, the third the reverse, and both
    // must fail. Permission on just one of the two is not enough for a save. In the first case the
    // file mode is unused because there is no file.
    for (const Case& c : {Case{"read-only folder, no file", false, 0555, 0}, Case{"read-only folder", true, 0555, 0644},
                          Case{"read-only file", true, 0755, 0444}}) {
        SCOPED_TRACE(c.what);
        TempTree folder;
        const std::string path = folder.path("larchfld.ini");
        const std::string before = "; mine\n[]\nwindow_top_posn=1\n";
        if (c.file_exists) {
            folder.write("larchfld.ini", before);
            chmod(path.c_str(), c.file_mode);
        }
        // The folder is closed only after the file has been written, since creating a file needs
        // write permission on its folder.
        chmod(folder.root().c_str(), c.folder_mode);
        FakeWindow window;
        std::string error;
        {
            // Kept to the block around the save, so the clean-up and the comparison below run
            // without it.
            PermissionChecksOn checks;
            error = error_of([&] { Save_Window_Settings(window, path); });
        }
        // Opened again before the checks, so that the temporary tree can be removed even when one
        // of them fails.
        chmod(folder.root().c_str(), 0755);
        EXPECT_EQ(error, "Unable to write to larchfld.ini");
        // Where no file existed, an empty read shows that the failed save left none with content
        // behind. Where one did, it must be unchanged to the byte.
        EXPECT_EQ(folder.read("larchfld.ini"), c.file_exists ? before : "");
    }
}

TEST_F(WindowSettingsTest, ASaveTakesEveryValueFirstAndReplacesTheFileOnce) {
    const std::string before = "[]\nwindow_top_posn=1\n";
    tree.write("larchfld.ini", before);
    FakeWindow window;
    window.current_drive = "/";
    window.current_directory = base;
    // While the window's values are read, no key has reached the file yet:
    // a save killed there leaves the old file, not half of a new one.
    std::string while_reading;
    // Runs when the save asks for the directory, a value it needs after the position, size and
    // buttons. If keys were written one at a time, this read would already see new ones.
    window.on_read_directory = [&] { while_reading = tree.read("larchfld.ini"); };
    Save_Window_Settings(window, ini);
    EXPECT_EQ(while_reading, before);
    EXPECT_EQ(tree.read("larchfld.ini"), "[]\n" + kFakeStateWritten + "MainForm1.DriveComboBox1.Drive=/\n" +
                                             "MainForm1.DirectoryListBox1.Directory=" + base +
                                             "\nView_Size=Apparent Size\nView_Hard_Links_Once=0\n");
}

TEST_F(WindowSettingsTest, ASaveThatDoesNotFitLeavesEveryKeyOld) {
    // A full disk: room for a few of the new keys but not all of them.
    const std::string before = "[]\nwindow_top_posn=1\n";
    tree.write("larchfld.ini", before);
    FakeWindow window;
    std::string error;
    {
        // Taken as bytes, 100 would hold the section line and the first four keys, 91 bytes in
        // all; the first button's line passes it. A save that wrote straight into the file would
        // leave it half new.
        const FileSizeLimit limit(100);
        // Without a working limit the save would simply succeed, and the test would say nothing
        // about a full disk.
        ASSERT_TRUE(limit.in_force());
        error = error_of([&] { Save_Window_Settings(window, ini); });
    }
    // The block above has ended, so the limit no longer applies while the result is read and
    // compared.
    EXPECT_EQ(error, "Unable to write to larchfld.ini");
    EXPECT_EQ(tree.read("larchfld.ini"), before);
}

TEST_F(WindowSettingsTest, AnOversizedFileGivesTheDefaultsAndIsNeverRewritten) {
    // A gigabyte of holes after real keys: reading or rewriting it whole would
    // take the memory and the disk it pretends to hold.
    tree.write("larchfld.ini", "[]\nwindow_top_posn=40\n");
    // Growing a file with truncate adds a hole that reads as zeros and takes no disk space, so the
    // test can have a gigabyte file at almost no cost.
    ASSERT_EQ(truncate(ini.c_str(), off_t{1} << 30), 0);
    struct stat before {};
    ASSERT_EQ(stat(ini.c_str(), &before), 0);
    FakeWindow window;
    Load_Window_Settings(window, ini);
    // The 40 at the front is ignored too: a file over the limit is not read in part, and the
    // window gets the default.
    EXPECT_EQ(window.top, 20);
    try {
        Save_Window_Settings(window, ini);
        // Reached only if the save did not throw. The catch names the exact type, because the
        // caller needs the path and size it carries.
        ADD_FAILURE() << "saved";
    } catch (const SettingsFileTooLarge& refused) {  // the window tells why, and closes all the same
        EXPECT_EQ(refused.path(), ini);
        EXPECT_EQ(refused.size(), std::int64_t{1} << 30);
    }
    struct stat after {};
    ASSERT_EQ(stat(ini.c_str(), &after), 0);
    // The same inode means the file was not replaced by a new one. The equal block count shows
    // that the hole was not written out in place.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_EQ(after.st_blocks, before.st_blocks) << "the holes were filled";
}

TEST_F(WindowSettingsTest, AByteOrderMarkHidesNoKeyAndStaysAtTheStart) {
    // The mark comes directly before "[]". If it were taken as part of that line, the section
    // would not be found and the load would give 20 instead of 40.
    tree.write("larchfld.ini", "\xEF\xBB\xBF[]\r\nwindow_top_posn=40\r\nforeign=1\r\n");
    FakeWindow window;
    Load_Window_Settings(window, ini);
    EXPECT_EQ(window.top, 40);
    Save_Window_Settings(window, ini);
    const std::string after = tree.read("larchfld.ini");
    // rfind with position 0 matches only at the very start. The added window_left_posn line ends
    // in CR LF, so new lines take the line ending the file already uses.
    EXPECT_EQ(after.rfind("\xEF\xBB\xBF[]\r\nwindow_top_posn=40\r\nforeign=1\r\nwindow_left_posn=4\r\n", 0), 0u)
        << ::testing::PrintToString(after);
    // The mark takes bytes 0 to 2 and the section line's brackets bytes 3 and 4, so the search
    // starts at 5, just past the first section.
    EXPECT_EQ(after.find("[]", 5), std::string::npos) << "a second section was added";
}

// ---- bad input ----------------------------------------------------------------

struct BadCase {
    const char* what;
    std::string content;
    int top;
    std::string kept;  // must still be in the file after a save
};
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.what; }

class WindowSettingsBadInputTest : public WindowSettingsTest, public ::testing::WithParamInterface<BadCase> {};

// The save uses the same window the load has just filled. Each case must still yield a usable
// window, and the check on the directory key shows that the save really wrote its own keys and did
// not merely leave the file alone.
TEST_P(WindowSettingsBadInputTest, LoadsWithoutFailingAndASaveKeepsTheOtherLines) {
    const BadCase& c = GetParam();
    tree.write("larchfld.ini", c.content);
    FakeWindow window;
    ASSERT_NO_THROW(Load_Window_Settings(window, ini));
    EXPECT_EQ(window.top, c.top);
    ASSERT_NO_THROW(Save_Window_Settings(window, ini));
    const std::string after = tree.read("larchfld.ini");
    EXPECT_NE(after.find(c.kept), std::string::npos) << ::testing::PrintToString(after);
    EXPECT_NE(after.find("MainForm1.DirectoryListBox1.Directory=/"), std::string::npos);
}

const std::string kLongLine(1'000'000, 'x');  // below the size limit of a settings file

// The first of two equal keys is the one read and rewritten, so the second line stays as it was. A
// line without '=' does not count as the key, even if it has the key's name. The s suffixes keep
// the NULs in the text; "4\0 0" is then one unreadable value and gives 20, not 4. The first case
// has no line break at its end, and its last bytes must survive the keys the save adds.
INSTANTIATE_TEST_SUITE_P(
    Files, WindowSettingsBadInputTest,
    ::testing::Values(
        BadCase{"not text", "\xff\xfe\0junk\x01\n[]\nwindow_top_posn=40\n\x02\0\0tail"s, 40, "\x02\0\0tail"s},
        BadCase{"CR LF", "; note\r\n[]\r\nwindow_top_posn=40\r\nforeign=1\r\n", 40, "; note\r\n[]\r\n"},
        BadCase{"lines without =", "[]\njunk line\nwindow_top_posn\nwindow_top_posn=40\n", 40,
                "junk line\nwindow_top_posn\n"},
        BadCase{"duplicate keys, the first counts", "[]\nwindow_top_posn=40\nwindow_top_posn=50\n", 40,
                "window_top_posn=50\n"},
        BadCase{"keys with nothing after =",
                "[]\nwindow_top_posn=\nSort_By_Dir_Name_RadioButton=\nMainForm1.DriveComboBox1.Drive=\n"
                "MainForm1.DirectoryListBox1.Directory=\nforeign=\n",
                20, "foreign=\n"},
        BadCase{"a very long line", kLongLine + "\n[]\nwindow_top_posn=40\n", 40, kLongLine + "\n"},
        BadCase{"a value far outside every range", "[]\nwindow_top_posn=" + std::string(5000, '9') + "\n", 20, "[]\n"},
        BadCase{"NUL inside a number", "[]\nwindow_top_posn=4\0 0\nother=1\n"s, 20, "other=1\n"}),
    NameByWhat());

}  // namespace
