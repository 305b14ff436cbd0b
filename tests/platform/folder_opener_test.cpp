// Choosing the program for Open Folder from desktop files and mimeapps.list
// files in a tree of the test's own: this program is always passed over.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <string>
#include <utility>
#include <vector>

#include "platform/folder_opener.h"
#include "platform/program_start.h"
#include "tests/support/case_name.h"
#include "tests/support/hermetic_desktop.h"
#include "tests/support/temp_tree.h"

using platform::FolderOpening;

namespace {

constexpr const char* kFolder = "/data/my folder";

// A desktop entry that opens folders with `exec`; `extra` adds lines.
std::string entry(const std::string& exec, const std::string& extra = "", bool for_folders = true) {
    // Name and Icon are what %c and %i expand to in the expected commands. With for_folders false
    // the entry claims no folder type, so it is chosen just when a list names it.
    return "[Desktop Entry]\nType=Application\nName=Files\nIcon=folder-icon\nExec=" + exec + "\n" +
           (for_folders ? "MimeType=text/plain;inode/directory;\n" : "") + extra;
}

// Several ids are separated by semicolons and tried in order, as in
// "larchfield.desktop;files.desktop".
std::string defaults(const std::string& ids) { return "[Default Applications]\ninode/directory=" + ids + "\n"; }

// Paths in a case: {bin} is the folder of stand-in programs; the tree has
// config/ (XDG_CONFIG_HOME), data/ (XDG_DATA_HOME) and sys/ (XDG_DATA_DIRS).
struct Case {
    // Becomes part of the test's name, so it may hold letters, digits and underscores but no
    // spaces.
    const char* name;
    // Path within the tree and content of each file; {bin} is filled in the content but not in the
    // path.
    std::vector<std::pair<std::string, std::string>> files;
    FolderOpening::Way way;
    // The program and its arguments, with the program as a full path even where Exec gives a bare
    // name; empty when no file manager is expected.
    std::vector<std::string> command;
    // Desktop names that select a list of their own: "xfce" makes config/xfce-mimeapps.list count
    // before config/mimeapps.list.
    std::vector<std::string> desktops = {};
};

// Names the program without a folder, so it has to be recognised after a search of the program
// path. It must stay above kCases, which copies it while the globals are initialised in order.
const std::string kOwn = entry("larchfield %F");

// Most cases put this program first and expect the next usable entry. In
// ThisProgramHandedOnByAnother, a and b start it through env, c is a copy in another folder and d
// names it inside a shell line; all four are skipped and files.desktop is used. In
// ExecQuotingAndFieldCodes, %i turns into two arguments, %d vanishes, 100%% becomes 100%, and as
// no file code is given the folder is added at the end.
const Case kCases[] = {
    {"TheDesktopChoosesAnotherProgram",
     {{"config/mimeapps.list", defaults("files.desktop")},
      {"data/applications/larchfield.desktop", kOwn},
      {"sys/applications/files.desktop", entry("{bin}/files %U")}},
     FolderOpening::Way::Command,
     {"{bin}/files", "file:///data/my%20folder"}},
    {"TheDesktopChoosesThisProgramAndTheNextIsStarted",
     {{"config/mimeapps.list", defaults("larchfield.desktop")},
      {"data/applications/larchfield.desktop", kOwn},
      {"sys/applications/files.desktop", entry("{bin}/files %U")}},
     FolderOpening::Way::Command,
     {"{bin}/files", "file:///data/my%20folder"}},
    {"WithoutADefaultTheFirstDesktopFileIsThisProgram",
     {{"data/applications/larchfield.desktop", kOwn}, {"sys/applications/files.desktop", entry("files %f")}},
     FolderOpening::Way::Command,
     {"{bin}/files", kFolder}},
    {"ThisProgramAloneOpensFolders",
     {{"config/mimeapps.list", defaults("larchfield.desktop")}, {"sys/applications/larchfield.desktop", kOwn}},
     FolderOpening::Way::NoFileManager,
     {}},
    {"AnAddedAssociationComesBeforeTheDesktopFiles",
     {{"config/mimeapps.list",
       defaults("larchfield.desktop") + "[Added Associations]\ninode/directory=other.desktop;\n"},
      {"sys/applications/larchfield.desktop", kOwn},
      {"sys/applications/files.desktop", entry("files %f")},
      {"sys/applications/other.desktop", entry("{bin}/other", "", false)}},
     FolderOpening::Way::Command,
     {"{bin}/other", kFolder}},
    {"ARemovedAssociationIsPassedOver",
     {{"config/mimeapps.list",
       defaults("larchfield.desktop") + "[Removed Associations]\ninode/directory=files.desktop;\n"},
      {"sys/applications/larchfield.desktop", kOwn},
      {"sys/applications/files.desktop", entry("files %f")}},
     FolderOpening::Way::NoFileManager,
     {}},
    {"HiddenTerminalAndMissingProgramsArePassedOver",
     {{"config/mimeapps.list", defaults("larchfield.desktop")},
      {"sys/applications/larchfield.desktop", kOwn},
      {"sys/applications/a-hidden.desktop", entry("files %f", "Hidden=true\n")},
      {"sys/applications/b-term.desktop", entry("files %f", "Terminal=true\n")},
      {"sys/applications/c-gone.desktop", entry("/nonexistent/files %f")},
      {"sys/applications/d-try.desktop", entry("files %f", "TryExec=no-such-program\n")},
      {"sys/applications/z-files.desktop", entry("files --open %f")}},
     FolderOpening::Way::Command,
     {"{bin}/files", "--open", kFolder}},
    {"TheDesktopsOwnListComesFirst",
     {{"config/xfce-mimeapps.list", defaults("files.desktop")},
      {"config/mimeapps.list", defaults("larchfield.desktop")},
      {"sys/applications/larchfield.desktop", kOwn},
      {"sys/applications/files.desktop", entry("files %f")}},
     FolderOpening::Way::Command,
     {"{bin}/files", kFolder},
     {"xfce"}},
    {"ThisProgramUnderAnotherDesktopId",
     {{"config/mimeapps.list", defaults("mine.desktop")},
      {"data/applications/mine.desktop", entry("{bin}/larchfield %f")},
      {"sys/applications/files.desktop", entry("files %f")}},
     FolderOpening::Way::Command,
     {"{bin}/files", kFolder}},
    // Where xdg-open would read the system's mimeinfo.cache and choose this
    // program, the user's own file manager comes first.
    {"NoListAndAFileManagerInTheUsersFolder",
     {{"data/applications/fm.desktop", entry("{bin}/other %f")},
      {"sys/applications/larchfield.desktop", kOwn},
      {"sys/applications/mimeinfo.cache", "[MIME Cache]\ninode/directory=larchfield.desktop;\n"}},
     FolderOpening::Way::Command,
     {"{bin}/other", kFolder}},
    {"NothingOpensFolders",
     {{"sys/applications/editor.desktop", entry("files %f", "", false)}},
     FolderOpening::Way::NoFileManager,
     {}},
    {"ThisProgramHandedOnByAnother",
     {{"config/mimeapps.list", defaults("a.desktop;b.desktop;c.desktop;d.desktop;files.desktop")},
      {"sys/applications/a.desktop", entry("env larchfield %f")},
      {"sys/applications/b.desktop", entry("env {bin}/larchfield %f")},
      {"sys/applications/c.desktop", entry("{bin}/copy/larchfield %f")},
      {"sys/applications/d.desktop", entry(R"(env sh -c "exec /usr/bin/larchfield \\"\\$1\\"" sh %f)")},
      {"sys/applications/files.desktop", entry("files %f")}},
     FolderOpening::Way::Command,
     {"{bin}/files", kFolder}},
    {"ExecQuotingAndFieldCodes",
     {{"config/mimeapps.list", defaults("larchfield.desktop;files.desktop")},
      {"sys/applications/larchfield.desktop", kOwn},
      {"sys/applications/files.desktop", entry(R"("{bin}/file manager" %i --name=%c "a \\"q\\" $HOME" %d 100%%)")}},
     FolderOpening::Way::Command,
     {"{bin}/file manager", "--icon", "folder-icon", "--name=Files", "a \"q\" $HOME", "100%", kFolder}},
};

class FolderOpener : public testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        for (const char* program : {"files", "other", "file manager", "larchfield", "env", "copy/larchfield"}) {
            tree.write(std::string("bin/") + program, "#!/bin/sh\n");
            // An entry whose program cannot be found is passed over, so each program an entry
            // should be able to start has to exist and be executable.
            chmod(tree.path(std::string("bin/") + program).c_str(), 0755);
        }
        // These exist even when a case writes nothing below them; the etc folder named in dirs()
        // is left uncreated.
        tree.dir("config");
        tree.dir("data");
        tree.dir("sys");
    }
    std::string with_bin(std::string text) const {
        const std::string bin = tree.path("bin");
        // Each search starts again from the beginning, which ends because the inserted path does
        // not contain {bin} itself; 5 is the length of that marker.
        for (std::size_t at; (at = text.find("{bin}")) != std::string::npos;) text.replace(at, 5, bin);
        return text;
    }
    // Filled by position, so the order must follow the fields of XdgDirs. The last one is the
    // program search path, through which "files" becomes the full path in the tree's bin folder.
    platform::XdgDirs dirs(const std::vector<std::string>& desktops) const {
        return platform::XdgDirs{tree.path("config"), {tree.path("etc")}, tree.path("data"),
                                 {tree.path("sys")},  desktops,           tree.path("bin")};
    }
    TempTree tree;
};

TEST_P(FolderOpener, NeverStartsThisProgram) {
    const Case& c = GetParam();
    for (const auto& [rel, text] : c.files) tree.write(rel, with_bin(text));
    // The last argument is the path of the running program, the one that must not be chosen.
    const FolderOpening opening = platform::how_to_open_folder(kFolder, dirs(c.desktops), tree.path("bin/larchfield"));
    EXPECT_EQ(opening.way, c.way);
    std::vector<std::string> expected;
    for (const std::string& arg : c.command) expected.push_back(with_bin(arg));
    EXPECT_EQ(opening.command, expected);
}

INSTANTIATE_TEST_SUITE_P(Desktops, FolderOpener, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });


// Exec lines as a desktop file holds them (string escapes and all). One that
// breaks the quoting or field-code rules is passed over for next.desktop.
struct ExecCase {
    const char* what;
    std::string exec;
    std::vector<std::string> command;  // {bin}, {apps} filled in; empty: next.desktop is started
};

// GoogleTest finds this by argument-dependent lookup and prints the Exec line for a failing case,
// so it has to stay in the namespace of ExecCase.
void PrintTo(const ExecCase& c, std::ostream* os) { *os << c.exec; }

// Empty can stand for "refused" because a command that is started holds at least its program.
const std::vector<std::string> kNext = {};

const ExecCase kExecCases[] = {
    {"a file code alone", "fm %f", {"{bin}/fm", kFolder}},
    {"a file list", "fm --new-window %F", {"{bin}/fm", "--new-window", kFolder}},
    {"a URL", "fm %u", {"{bin}/fm", "file:///data/my%20folder"}},
    {"a URL list", "fm %U", {"{bin}/fm", "file:///data/my%20folder"}},
    {"no file code", "fm --open", {"{bin}/fm", "--open", kFolder}},
    {"quoted program and escapes",
     R"("{bin}/file manager" "a \\\\ b" "\\$HOME \\`x\\` \\"q\\"" "" 100%% %f)",
     {"{bin}/file manager", "a \\ b", "$HOME `x` \"q\"", "", "100%", kFolder}},
    {"a percent in quotes", R"(fm "%%" %f)", {"{bin}/fm", "%", kFolder}},
    {"an escaped space", R"(fm\s%f)", {"{bin}/fm", kFolder}},
    {"icon name and file",
     "fm %i %c --name=%c %k %f",
     {"{bin}/fm", "--icon", "folder-icon", "Files", "--name=Files", "{apps}/fm.desktop", kFolder}},
    {"deprecated codes", "fm %d %D %n %N %v %m %f", {"{bin}/fm", kFolder}},
    {"a file code in quotes", R"(fm "%f")", kNext},
    {"the shell line", R"(sh -c "echo opened %f >> /tmp/log")", kNext},
    {"a file code glued", "fm --path=%f", kNext},
    {"a file code glued before", "fm %fx", kNext},
    {"a URL glued", "fm x%u", kNext},
    {"an icon glued", "fm -%i %f", kNext},
    {"two file codes", "fm %f %u", kNext},
    {"an unknown code", "fm %x %f", kNext},
    {"a percent at the end", "fm %f %", kNext},
    {"a code as the program", "%f", kNext},
    {"quotes inside an argument", R"(fm --name="a b" %f)", kNext},
    {"quotes glued to text", R"(fm "a"b %f)", kNext},
    {"an unclosed quote", R"(fm "a %f)", kNext},
    {"single quotes", "fm '%f'", kNext},
    {"a backslash unquoted", R"(fm \\"%f\\")", kNext},
    {"a dollar unquoted", "fm $HOME %f", kNext},
    {"a backtick unquoted", "fm `id` %f", kNext},
    {"a semicolon unquoted", "fm %f;id", kNext},
    {"a tab", R"(fm\t%f)", kNext},
    {"the folder as a shell's command", "sh -c %f", kNext},
    {"the folder as a login shell's command", "sh -lc %u", kNext},
    {"the folder as a program's text", "fm -e %F", kNext},
    {"the folder after a shell's command",
     R"(sh -c "exec fm \\"\\$1\\"" sh %f)",
     {"{bin}/sh", "-c", "exec fm \"$1\"", "sh", kFolder}},
};

class ExecLine : public testing::TestWithParam<ExecCase> {
protected:
    void SetUp() override {
        // Includes next, the program that takes over whenever the line under test is refused.
        for (const char* program : {"fm", "next", "sh", "file manager"}) {
            tree.write(std::string("bin/") + program, "#!/bin/sh\n");
            chmod(tree.path(std::string("bin/") + program).c_str(), 0755);
        }
    }
    std::string filled(std::string text) const {
        // {apps} is the folder where the entry under test is written, which %k needs because it
        // expands to the desktop file's own path.
        for (const auto& [key, value] : {std::pair<std::string, std::string>{"{bin}", tree.path("bin")},
                                         {"{apps}", tree.path("sys/applications")}})
            for (std::size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
        return text;
    }
    TempTree tree;
};

TEST_P(ExecLine, ExpandsFieldCodesOnlyAsWholeArguments) {
    const ExecCase& c = GetParam();
    // The order matters: this program is skipped, then fm.desktop is judged, and next.desktop is
    // reached just when fm.desktop is refused.
    tree.write("config/mimeapps.list", defaults("larchfield.desktop;fm.desktop;next.desktop"));
    tree.write("sys/applications/larchfield.desktop", kOwn);
    tree.write("sys/applications/fm.desktop", entry(filled(c.exec)));
    tree.write("sys/applications/next.desktop", entry("next %f"));
    const platform::XdgDirs dirs{tree.path("config"), {}, tree.path("data"), {tree.path("sys")}, {}, tree.path("bin")};
    const FolderOpening opening = platform::how_to_open_folder(kFolder, dirs, tree.path("bin/larchfield"));
    std::vector<std::string> expected;
    for (const std::string& arg : c.command) expected.push_back(filled(arg));
    // Turns the marker for a refused line into the command of next.desktop.
    if (expected.empty()) expected = {tree.path("bin/next"), kFolder};
    // Holds for refused lines as well, since next.desktop can always be started.
    EXPECT_EQ(opening.way, FolderOpening::Way::Command);
    EXPECT_EQ(opening.command, expected);
}

INSTANTIATE_TEST_SUITE_P(Lines, ExecLine, testing::ValuesIn(kExecCases), NameByWhat{});

// A folder name that a shell would read as a command reaches the program
// started as one argument, byte for byte, and runs nothing.
class HostileFolderName : public testing::TestWithParam<std::string> {};

TEST_P(HostileFolderName, RunsNothing) {
    TempTree tree;
    ScopedEnv home("HOME", tree.root());  // where `cd;` goes
    // The chosen entry really runs here, so sh and mv must be found, and so must id, or a name
    // that did get executed would leave no trace.
    ScopedEnv path("PATH", "/usr/bin:/bin");
    const std::string log = tree.path("log");
    tree.write("config/mimeapps.list", defaults("larchfield.desktop;fm.desktop;log.desktop"));
    tree.write("sys/applications/larchfield.desktop", kOwn);
    // This entry puts the folder inside shell text and has to be passed over; if it ran, the log
    // would start with "opened" and not match.
    tree.write("sys/applications/fm.desktop", entry("/bin/sh -c \"echo opened %f >> " + log + "\""));
    // After the C++ literal, the string escapes, the quoting and %% are undone, the shell gets
    // printf "%s" "$1" > log.part && mv log.part log, with full paths. Writing to a second name
    // and renaming it means that the log is complete as soon as it exists, which the waiting loop
    // relies on.
    tree.write("sys/applications/log.desktop", entry("/bin/sh -c \"printf \\\\\"%%s\\\\\" \\\\\"\\\\$1\\\\\" > " + log +
                                                     ".part && mv " + log + ".part " + log + "\" sh %f"));
    const platform::XdgDirs dirs{tree.path("config"), {}, tree.path("data"), {tree.path("sys")}, {}, "/usr/bin:/bin"};
    // The folder itself is not created, since the started entry just records the name it was
    // given.
    const std::string folder = tree.path("top/") + GetParam();
    const FolderOpening opening = platform::how_to_open_folder(folder, dirs, "/nonexistent/larchfield");
    ASSERT_EQ(opening.way, FolderOpening::Way::Command);
    ASSERT_TRUE(platform::start_detached(opening.command));
    // The program runs detached with nothing to wait on, so the test polls for its log every 10 ms
    // and gives up after 10 seconds; the steady clock keeps that limit free of clock changes.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::exists(log) && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(std::filesystem::exists(log)) << "log.desktop did not run";
    // printf adds no newline, so the log has to equal the name exactly, including newlines and
    // bytes that are not valid UTF-8.
    EXPECT_EQ(tree.read("log"), folder);
    // A name that was executed would change to HOME, which is the tree's root, and create the file
    // there.
    EXPECT_FALSE(std::filesystem::exists(tree.path("PWNED")));
}

// Covers command substitution, backticks, quotes that would close a string, a newline and bytes
// outside UTF-8. The name with %f, %u and $1 shows that the folder is not expanded again once it
// has been put into the command.
INSTANTIATE_TEST_SUITE_P(Names, HostileFolderName,
                         testing::Values("a$(cd;id>PWNED)b", "`cd;id>PWNED`", "x\"; cd; id>PWNED; \"",
                                         "'$(cd;id>PWNED)'", "a\nb$(cd;id>PWNED)", "%f %u $1 \\\" \\",
                                         std::string("\xff\xfe\x01$(cd;id>PWNED)"), "-n"));

// Links among the applications folders, and a folder named twice, lead back
// to directories already listed: each is listed once.
TEST(DesktopFileIndex, ListsEachFolderOnce) {
    TempTree tree;
    tree.write("data/applications/fm.desktop", entry("fm %f"));
    tree.write("data/applications/sub/x.desktop", entry("x %f"));
    // Each link leads back to its own folder, so a walk that followed them by path would branch
    // four ways at every level.
    for (const char* name : {"l1", "l2", "l3", "l4"}) tree.symlink(std::string("data/applications/") + name, ".");
    tree.symlink("data/applications/sub/up", "..");
    // Leads up to data, which is a new folder to list, but the applications folder inside it has
    // been seen already.
    tree.symlink("data/applications/sub/top", tree.path("data"));
    // Makes sys/applications the same directory as data/applications under a second path.
    tree.symlink("sys", "data");
    const platform::XdgDirs dirs{
        tree.path("config"), {}, tree.path("data"), {tree.path("sys"), tree.path("data")}, {}, ""};
    const platform::DesktopFileIndex index = platform::index_desktop_files(dirs);
    using Files = std::vector<std::pair<std::string, std::string>>;
    // The id is the path below applications with the slash turned into a dash, so sub/x.desktop is
    // sub-x.desktop. The paths keep the spelling through data, not the one through sys or a link.
    EXPECT_EQ(index.files, (Files{{"fm.desktop", tree.path("data/applications/fm.desktop")},
                                  {"sub-x.desktop", tree.path("data/applications/sub/x.desktop")}}));
    EXPECT_EQ(index.folders_listed, 3u);  // applications, sub, and data through sub/top
}

}  // namespace
