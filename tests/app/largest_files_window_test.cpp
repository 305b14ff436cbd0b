// The Largest Files window on a counted tree: its rows, their order and
// texts, Enter making the file's folder current, Copy Path, and Move to
// Trash of a file, moved only while it is the file the count met.
#include <QAction>
#include <QClipboard>
#include <QHeaderView>
#include <QRegularExpression>
#include <QTest>
#include <QTreeWidget>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/largest_files_window.h"
#include "app/message_box.h"
#include "platform/path.h"
#include "tests/app/window_fixture.h"
#include "tests/support/hermetic_desktop.h"
#include "tests/support/temp_tree.h"

using namespace app;
namespace fs = std::filesystem;

namespace {

class LargestFilesWindowTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        // The question is recorded and answered with yes, so no box waits for a user. A test can
        // then tell a move that was confirmed from one that was refused before asking.
        confirmation_box_hook = [this](const QString& text) {
            questions.push_back(text.toStdString());
            return true;
        };
        tree.file("big/huge", 5 << 20);
        tree.file("big/inner/mid", 3 << 20);
        tree.write("small", std::string(1000, 'x'));
        tree.symlink("link", "big/huge");
        form = std::make_unique<TMainForm1>();
        form->show();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        form->run_host().set_pump_interval(std::chrono::nanoseconds(0));
        // The order counts: the directory is chosen, the count is run, and only then is the window
        // opened, so that it has counted files to list. The pointer taken from the form is
        // borrowed and is not deleted here.
        form->settings_window().set_directory(tree.root());
        QTest::mouseClick(ui().Update_Dir_Info_Button, Qt::LeftButton);
        find_control<QAction>(form.get(), "Largest_Files_Option")->trigger();
        window = form->largest_files_window();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(window->isVisible());
    }
    void TearDown() override {
        // The hook holds a pointer to this fixture and is a global, so it is emptied before the
        // fixture goes away.
        confirmation_box_hook = nullptr;
        MainWindowTest::TearDown();
    }
    QTreeWidget* list() { return window->list(); }
    std::vector<std::string> paths() {
        std::vector<std::string> shown;
        for (int i = 0; i < list()->topLevelItemCount(); ++i) shown.push_back(window->path_of(list()->topLevelItem(i)));
        return shown;
    }
    // Rows are matched by full path, not by position, so the tests hold in whatever order the list
    // is sorted. No match gives nullptr.
    QTreeWidgetItem* row_of(const std::string& rel) {
        for (int i = 0; i < list()->topLevelItemCount(); ++i)
            if (window->path_of(list()->topLevelItem(i)) == tree.path(rel)) return list()->topLevelItem(i);
        return nullptr;
    }
    // A failed ASSERT here leaves only this helper, not the test that called it; the checks after
    // the call still run.
    void press_delete_on(const std::string& rel) {
        QTreeWidgetItem* item = row_of(rel);
        ASSERT_NE(item, nullptr) << rel;
        list()->setCurrentItem(item);
        QTest::keyClick(list(), Qt::Key_Delete);
    }

    TempTree home;
    // The home tree is declared first because members are built in order and both variables need
    // its path. With HOME and XDG_DATA_HOME pointing there, a file moved to the Trash lands in the
    // temporary tree and not in the user's own.
    ScopedEnv home_env{"HOME", platform::without_trailing_slashes(home.root())};
    ScopedEnv data_env{"XDG_DATA_HOME", home.path(".local/share")};
    std::vector<std::string> questions;
    LargestFilesWindow* window = nullptr;
};

TEST_F(LargestFilesWindowTest, ListsTheFilesLargestFirstAndSortsByAnyColumn) {
    EXPECT_EQ(paths(),
              (std::vector<std::string>{tree.path("big/huge"), tree.path("big/inner/mid"), tree.path("small")}))
        << "regular files only: no link";
    QTreeWidgetItem* huge = list()->topLevelItem(0);
    EXPECT_EQ(huge->text(0).toStdString(), "5.0 MiB");
    EXPECT_NE(huge->toolTip(0).toStdString().find("bytes"), std::string::npos);
    // Only the digits are compared, so whatever separates the thousands does not matter: 5 << 20
    // is 5242880.
    EXPECT_TRUE(huge->toolTip(0).remove(QRegularExpression("[^0-9]")) == "5242880") << huge->toolTip(0).toStdString();
    list()->header()->setSortIndicator(2, Qt::AscendingOrder);
    EXPECT_EQ(paths(),
              (std::vector<std::string>{tree.path("big/huge"), tree.path("big/inner/mid"), tree.path("small")}));
    list()->header()->setSortIndicator(0, Qt::AscendingOrder);
    EXPECT_EQ(paths().front(), tree.path("small"));
    // Text left from an earlier copy could otherwise make the check below pass without the key
    // doing anything.
    QGuiApplication::clipboard()->clear();
    list()->setCurrentItem(row_of("big/inner/mid"));
    QTest::keySequence(list(), QKeySequence::Copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), tree.path("big/inner/mid"));
}

TEST_F(LargestFilesWindowTest, EnterMakesTheFilesFolderCurrentAndTheListFollows) {
    list()->setCurrentItem(row_of("big/inner/mid"));
    QTest::keyClick(list(), Qt::Key_Return);
    EXPECT_EQ(platform::with_trailing_slash(form->grid_root()), tree.path("big/inner/"));
    // No count is started here: making the folder current is enough to narrow the list to the
    // files under it.
    EXPECT_EQ(paths(), (std::vector<std::string>{tree.path("big/inner/mid")}));
    EXPECT_EQ(find_control<QLabel>(window, "Largest_Files_Folder_Label")->text().toStdString(),
              "Largest files under " + tree.path("big/inner/"));
}

TEST_F(LargestFilesWindowTest, MoveToTrashMovesTheFileTheCountMet) {
    press_delete_on("big/inner/mid");
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_NE(questions[0].find("\"mid\""), std::string::npos) << questions[0];
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_FALSE(fs::exists(tree.path("big/inner/mid")));
    EXPECT_TRUE(fs::exists(home.path(".local/share/Trash/files/mid")));
    // The Trash keeps a record of where each file came from, which a restore depends on. The
    // newline in the searched text makes sure the path ends there and is not just the beginning of
    // a longer one.
    EXPECT_NE(home.read(".local/share/Trash/info/mid.trashinfo").find("Path=" + tree.path("big/inner/mid") + "\n"),
              std::string::npos);
    EXPECT_EQ(paths(), (std::vector<std::string>{tree.path("big/huge"), tree.path("small")}));
}

// What happened to the file, or the folder holding it, after the count.
enum class Since { Grew, Touched, ReplacedByLink, ReplacedByFile, FolderReplacedByLink };
struct RefusalCase {
    Since since;
    const char* reason;
};
// GoogleTest finds this by its name and prints the reason for a case, where it would otherwise
// print the bytes of the struct.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.reason; }

class LargestFilesRefusal : public LargestFilesWindowTest, public testing::WithParamInterface<RefusalCase> {};

TEST_P(LargestFilesRefusal, NothingIsMovedAndTheReasonIsGiven) {
    const std::string file = tree.path("big/huge");
    switch (GetParam().since) {
    // One byte more is the smallest growth there is, so a comparison of rounded sizes would miss
    // it.
    case Since::Grew: ASSERT_EQ(::truncate(file.c_str(), (5 << 20) + 1), 0); break;
    case Since::Touched: {
        // The first entry leaves the access time alone and the second sets the modification time.
        // Size and identity stay as counted, so the time is the only thing that gives the change
        // away.
        const timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
        break;
    }
    // The link leads to the very file that was counted. A check that followed it would find the
    // same size, time and identity, so the name itself has to be looked at.
    case Since::ReplacedByLink:
        fs::rename(file, tree.path("elsewhere"));
        fs::create_symlink(tree.path("elsewhere"), file);
        break;
    // The counted file is kept under another name, so its inode number stays in use and the new
    // file cannot be given the same one. The size is equal on purpose.
    case Since::ReplacedByFile:
        fs::rename(file, tree.path("elsewhere"));
        tree.file("big/huge", 5 << 20);
        break;
    // The path still reaches the same unchanged file through the link, so checking the file alone
    // finds nothing. The target is relative and is resolved from the folder that holds the link.
    case Since::FolderReplacedByLink:
        fs::rename(tree.path("big"), tree.path("big2"));
        fs::create_directory_symlink("big2", tree.path("big"));
        break;
    }
    press_delete_on("big/huge");
    EXPECT_TRUE(questions.empty()) << "refused before the question";
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(GetParam().reason), std::string::npos) << errors[0];
    // The Trash folder may be absent or may exist but be empty; both mean that nothing was moved.
    EXPECT_FALSE(fs::exists(home.path(".local/share/Trash/files")) &&
                 !fs::is_empty(home.path(".local/share/Trash/files")));
    // symlink_status does not follow a link, so in the link cases the link itself is what has to
    // be there still.
    EXPECT_TRUE(fs::exists(fs::symlink_status(file))) << "what has the name now stays";
    EXPECT_EQ(list()->topLevelItemCount(), 3);
}

INSTANTIATE_TEST_SUITE_P(Cases, LargestFilesRefusal,
                         testing::Values(RefusalCase{Since::Grew, "has changed since it was counted"},
                                         RefusalCase{Since::Touched, "has changed since it was counted"},
                                         RefusalCase{Since::ReplacedByLink, "no longer a file but a link"},
                                         RefusalCase{Since::ReplacedByFile, "replaced by another one"},
                                         RefusalCase{Since::FolderReplacedByLink,
                                                     "is no longer the one that was counted"}));

}  // namespace
