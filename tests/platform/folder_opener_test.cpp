// Choosing the program for Open Folder from desktop files and mimeapps.list
// files in a tree of the test's own: this program is always passed over.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/folder_opener.h"
#include "tests/support/temp_tree.h"

using platform::FolderOpening;

namespace {

constexpr const char* kFolder = "/data/my folder";

// A desktop entry that opens folders with `exec`; `extra` adds lines.
std::string entry(const std::string& exec, const std::string& extra = "", bool for_folders = true) {
    return "[Desktop Entry]\nType=Application\nName=Files\nIcon=folder-icon\nExec=" + exec + "\n" +
           (for_folders ? "MimeType=text/plain;inode/directory;\n" : "") + extra;
}

std::string defaults(const std::string& ids) { return "[Default Applications]\ninode/directory=" + ids + "\n"; }

// Paths in a case: {bin} is the folder of stand-in programs; the tree has
// config/ (XDG_CONFIG_HOME), data/ (XDG_DATA_HOME) and sys/ (XDG_DATA_DIRS).
struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    FolderOpening::Way way;
    std::vector<std::string> command;
    std::vector<std::string> desktops = {};
};

const std::string kOwn = entry("larchfield %F");

const Case kCases[] = {
    {"TheDesktopChoosesAnotherProgram",
     {{"config/mimeapps.list", defaults("files.desktop")},
      {"data/applications/larchfield.desktop", kOwn},
      {"sys/applications/files.desktop", entry("{bin}/files %U")}},
     FolderOpening::Way::DesktopOpener,
     {}},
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
     FolderOpening::Way::DesktopOpener,
     {},
     {"xfce"}},
    {"ThisProgramUnderAnotherDesktopId",
     {{"config/mimeapps.list", defaults("mine.desktop")},
      {"data/applications/mine.desktop", entry("{bin}/larchfield %f")},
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
        for (const char* program : {"files", "other", "file manager", "larchfield"}) {
            tree.write(std::string("bin/") + program, "#!/bin/sh\n");
            chmod(tree.path(std::string("bin/") + program).c_str(), 0755);
        }
        tree.dir("config");
        tree.dir("data");
        tree.dir("sys");
    }
    std::string with_bin(std::string text) const {
        const std::string bin = tree.path("bin");
        for (std::size_t at; (at = text.find("{bin}")) != std::string::npos;) text.replace(at, 5, bin);
        return text;
    }
    platform::XdgDirs dirs(const std::vector<std::string>& desktops) const {
        return platform::XdgDirs{tree.path("config"), {tree.path("etc")}, tree.path("data"),
                                 {tree.path("sys")},  desktops,           tree.path("bin")};
    }
    TempTree tree;
};

TEST_P(FolderOpener, NeverStartsThisProgram) {
    const Case& c = GetParam();
    for (const auto& [rel, text] : c.files) tree.write(rel, with_bin(text));
    const FolderOpening opening = platform::how_to_open_folder(kFolder, dirs(c.desktops), tree.path("bin/larchfield"));
    EXPECT_EQ(opening.way, c.way);
    std::vector<std::string> expected;
    for (const std::string& arg : c.command) expected.push_back(with_bin(arg));
    EXPECT_EQ(opening.command, expected);
}

INSTANTIATE_TEST_SUITE_P(Desktops, FolderOpener, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
