// Move to Trash from the grid: the confirmation, the folder in the Trash with
// its .trashinfo, the grid and totals without it; and every refusal leaving
// the folder where it was.
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <cstring>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/main_form.h"
#include "app/message_box.h"
#include "app/string_grid.h"
#include "platform/path.h"
#include "tests/app/window_fixture.h"
#include "tests/support/hermetic_desktop.h"
#include "tests/support/permission_checks.h"
#include "tests/support/temp_tree.h"

using namespace analysis;
using namespace app;
namespace fs = std::filesystem;

namespace {

// Sets up a small tree and a separate home whose Trash takes what is moved. The window is made by
// count() and not by SetUp, so a test can first change the tree or choose another root. The
// confirmation hook keeps each question, then runs `meanwhile`, then gives `answer`, which lets a
// test change the disk while the question is still open.
class MoveToTrash : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        confirmation_box_hook = [this](const QString& text) {
            questions.push_back(text.toStdString());
            // Runs after the question was put together and before the answer is returned, so what
            // it does to the disk falls between the offer and the move.
            if (meanwhile) meanwhile();
            return answer;
        };
        // These sizes give the numbers expected below: 2 + 30 + 10 + 1 = 43 KB in four files, of
        // which big has 40 KB in two.
        tree.file("own", 2048);
        tree.file("big/a", 30 * 1024);
        tree.file("big/inner/b", 10 * 1024);
        tree.file("small/c", 1024);
    }
    void TearDown() override {
        // The hook holds this fixture's `this` and must not outlive it.
        confirmation_box_hook = nullptr;
        MainWindowTest::TearDown();
    }
    // The window, counted at `root`.
    void count(const std::string& root) {
        // A second call replaces the window of the first. The new window is built before the
        // assignment destroys the old one.
        form = std::make_unique<TMainForm1>();
        form->show();
        form->activateWindow();
        // An ASSERT in a helper leaves only the helper; the test itself goes on.
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        form->run_host().set_pump_interval(std::chrono::nanoseconds(0));
        form->settings_window().set_directory(root);
        // The click comes back after the run has ended, so callers read the grid straight away.
        QTest::mouseClick(ui().Update_Dir_Info_Button, Qt::LeftButton);
    }
    TStringGrid* grid() { return ui().Dir_Name_Size_StringGrid; }
    const ResultGrid& cells() { return form->grid(); }
    int row_named(const std::string& name) {
        for (int row = kFirstDataRow; row < cells().RowCount(); ++row)
            if (cells().Cell(0, row) == name) return row;
        return -1;
    }
    void press_delete_on(int row) {
        // Delete acts on the current row, so that has to be set first.
        grid()->set_current_cell(0, row);
        QTest::keyClick(grid(), Qt::Key_Delete);
    }
    void choose_from_menu(int row) {
        // The menu holds up the sendEvent below until it closes, so the keys that work it are
        // queued beforehand.
        QTimer::singleShot(50, [] {
            QWidget* menu = QApplication::activePopupWidget();
            ASSERT_NE(qobject_cast<QMenu*>(menu), nullptr);
            const QList<QAction*> actions = menu->actions();
            ASSERT_FALSE(actions.empty());
            EXPECT_EQ(actions.back()->text(), "Move to Trash");
            // Three steps down must end on the last entry, the one checked above. Key movement
            // skips separators, so an entry more or less in the menu changes this number.
            for (int i = 0; i < 3; ++i) QTest::keyClick(menu, Qt::Key_Down);
            QTest::keyClick(menu, Qt::Key_Return);
        });
        const QPoint at = grid()->cell_rect(0, row).center();
        // The event carries both positions: the one in the viewport tells the row, the global one
        // is on the screen.
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, grid()->viewport()->mapToGlobal(at));
        QApplication::sendEvent(grid()->viewport(), &event);
    }

    // Order matters: the two guards below use this path, and being declared later they are
    // destroyed first. As members they are in place before any window is made.
    TempTree home;
    ScopedEnv home_env{"HOME", platform::without_trailing_slashes(home.root())};
    ScopedEnv data_env{"XDG_DATA_HOME", home.path(".local/share")};
    std::string trash() { return home.path(".local/share/Trash/"); }
    bool answer = true;
    // Empty in most tests, so the hook checks it before the call.
    std::function<void()> meanwhile;
    std::vector<std::string> questions;
};

enum class Asking { DeleteKey, RowMenu };

// Both ways of asking go through the same test body, so they must end in the same state.
class MoveToTrashAsked : public MoveToTrash, public testing::WithParamInterface<Asking> {};

TEST_P(MoveToTrashAsked, TheFolderGoesToTheHomeTrashAndLeavesTheGrid) {
    count(tree.root());
    ASSERT_EQ(cells().Cell(1, kTotalsRow), "43 KB");
    // Kept to show that the parent row's own size does not change when a subdirectory goes.
    const std::string parent_kb = cells().Cell(1, row_named(" <..Parent..>"));
    int pumps = 0;
    form->run_host().set_pump_hook([&](int) { ++pumps; });
    if (GetParam() == Asking::DeleteKey) press_delete_on(row_named("big"));
    else choose_from_menu(row_named("big"));

    ASSERT_EQ(questions.size(), 1u);
    const std::string& question = questions.front();
    for (const char* told : {"\"big\"", "40 KB", "(40 KiB)", "Files: 2", "Trash"})
        EXPECT_NE(question.find(told), std::string::npos) << told << " in " << question;
    EXPECT_FALSE(fs::exists(tree.path("big")));
    EXPECT_TRUE(fs::exists(trash() + "files/big/inner/b"));
    const std::string info = home.read(".local/share/Trash/info/big.trashinfo");
    // A search limited to position 0 is a test for the beginning of the text.
    EXPECT_EQ(info.rfind("[Trash Info]\n", 0), 0u) << info;
    // In the home Trash the path is absolute; on another volume it is relative, as the last test
    // shows.
    EXPECT_NE(info.find("Path=" + tree.path("big") + "\n"), std::string::npos) << info;
    EXPECT_NE(info.find("DeletionDate="), std::string::npos) << info;

    EXPECT_EQ(row_named("big"), -1);
    // What is left is the heading, the totals, the parent row and small.
    EXPECT_EQ(cells().RowCount(), 4);
    // 43 - 40 = 3 KB, and below 4 - 2 = 2 files: the totals are reduced by what the row held.
    EXPECT_EQ(cells().Cell(1, kTotalsRow), "3 KB");
    EXPECT_EQ(cells().Cell(2, kTotalsRow), "2");
    EXPECT_EQ(cells().Cell(1, row_named(" <..Parent..>")), parent_kb);
    EXPECT_GE(row_named("small"), 2);
    EXPECT_EQ(pumps, 0) << "no new count";
    const auto* list = find_control<TDirectoryListBox>(form.get(), "DirectoryListBox1");
    // The directory list has a model of its own and could fall behind the grid, so it is asked
    // separately.
    const auto listed = [list](const char* name) {
        const QAbstractItemModel* model = list->model();
        for (int i = 0; i < model->rowCount(); ++i)
            if (model->index(i, 0).data().toString() == QLatin1String(name)) return true;
        return false;
    };
    EXPECT_FALSE(listed("big")) << "the directory list lost it too";
    EXPECT_TRUE(listed("small"));
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(errors.empty()) << errors.front();
}

INSTANTIATE_TEST_SUITE_P(Ways, MoveToTrashAsked, testing::Values(Asking::DeleteKey, Asking::RowMenu));

TEST_F(MoveToTrash, TheTotalsLoseTheProblemsOfTheRowThatWent) {
    count(tree.root());
    ResultGrid& g = form->grid();
    const int big = row_named("big");
    RowInfo info = g.info(big);
    // The problems are written in by hand, so no unreadable folder is needed: two places, the
    // first one's path, and the error.
    info.set_problems({2, tree.path("big/secret/"), EACCES});
    g.set_row_info(big, info);
    RowInfo totals = g.info(kTotalsRow);
    // The totals get exactly the row's problems, so taking the row away must bring them from 2 to
    // 0.
    totals.set_problems(info.problem_list());
    g.set_row_info(kTotalsRow, totals);
    // Without this the window would not yet show the problems set above; the two ASSERTs make sure
    // that there is something to lose.
    form->run_host().leave_busy();  // as the count ends
    ASSERT_TRUE(ui().Run_Summary_Label->isVisible());
    ASSERT_TRUE(grid()->row_marked(kTotalsRow));

    press_delete_on(big);
    EXPECT_EQ(row_named("big"), -1);
    EXPECT_FALSE(grid()->row_marked(kTotalsRow));
    EXPECT_EQ(g.info(kTotalsRow).problem_count(), 0);
    EXPECT_FALSE(ui().Run_Summary_Label->text().contains("could not be read"));
    EXPECT_FALSE(grid()->row_tool_tip(kTotalsRow).contains("could not be read"));
}

// One way for a move to fail: the user says no, or the disk changes while the question is open.
struct Refusal {
    std::string what;
    bool declined;
    std::function<void(const TempTree& tree, const TempTree& home)> meanwhile;
    std::string reason;  // in the message; "" for no message
};

class MoveToTrashRefused : public MoveToTrash, public testing::WithParamInterface<Refusal> {};

TEST_P(MoveToTrashRefused, LeavesTheFolderAndTheGrid) {
    count(tree.root());
    answer = !GetParam().declined;
    // The case's function can be null, as in Declined, so it is wrapped and checked here.
    meanwhile = [this] {
        if (GetParam().meanwhile) GetParam().meanwhile(tree, home);
    };
    // An equal revision says more than equal texts: the grid was not written to at all, not even
    // with the same values.
    const std::uint64_t revision = cells().revision();
    press_delete_on(row_named("big"));
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(cells().revision(), revision);
    EXPECT_EQ(cells().Cell(1, kTotalsRow), "43 KB");
    // Rows 0 and 1 are the heading and the totals, so 2 is the lowest row a folder can have.
    EXPECT_GE(row_named("big"), 2);
    EXPECT_FALSE(fs::exists(trash() + "files/big"));
    if (GetParam().reason.empty()) {
        EXPECT_TRUE(errors.empty());
        // The folder is looked for only in this branch, since three of the other cases rename it
        // themselves.
        EXPECT_TRUE(fs::exists(tree.path("big/inner/b")));
    } else {
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors.front().find("\"big\" was not moved to the Trash"), std::string::npos) << errors.front();
        EXPECT_NE(errors.front().find(GetParam().reason), std::string::npos) << errors.front();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, MoveToTrashRefused,
                         testing::Values(Refusal{"Declined", true, nullptr, ""},
                                         Refusal{"NoTrashCanBeMade", false,
                                                 [](const TempTree&, const TempTree& home) {
                                                     // A plain file now stands where the Trash's parent
                                                     // folder should be, so no folder can be made below
                                                     // it.
                                                     home.write(".local/share", "a file, not a folder");
                                                 },
                                                 "could not be made"},
                                         Refusal{"ReplacedByALink", false,
                                                 [](const TempTree& tree, const TempTree&) {
                                                     // The link leads to the very folder that was
                                                     // counted, so following it would find nothing
                                                     // changed; the link itself has to be noticed.
                                                     fs::rename(tree.path("big"), tree.path("elsewhere"));
                                                     tree.symlink("big", tree.path("elsewhere"));
                                                 },
                                                 "no longer a folder"},
                                         Refusal{"ReplacedByAnotherFolder", false,
                                                 [](const TempTree& tree, const TempTree&) {
                                                     // A folder of the same name is there again, but it
                                                     // is not the counted one, so a check that the path
                                                     // is a folder is not enough.
                                                     fs::rename(tree.path("big"), tree.path("elsewhere"));
                                                     tree.dir("big");
                                                 },
                                                 "replaced"},
                                         Refusal{"Gone", false,
                                                 [](const TempTree& tree, const TempTree&) {
                                                     fs::rename(tree.path("big"), tree.path("elsewhere"));
                                                 },
                                                 "can no longer be found"}),
                         [](const auto& info) { return info.param.what; });

TEST_F(MoveToTrash, NeverOfferedForRowsThatAreNoFolderOfAFinishedRun) {
    count(tree.root());
    for (int row : {1, row_named(" <..Parent..>")}) press_delete_on(row);
    EXPECT_TRUE(questions.empty()) << "the totals and the parent row";

    // The home folder, and a folder holding it.
    {
        // HOME is read when Delete is pressed, so changing it after the count is enough.
        ScopedEnv big_home("HOME", tree.path("big"));
        press_delete_on(row_named("big"));
        // This folder is not made on the disk: small is refused because the home's path lies below
        // it.
        ScopedEnv inner_home("HOME", tree.path("small/inner"));
        press_delete_on(row_named("small"));
    }
    EXPECT_TRUE(questions.empty()) << "the home folder";

    // During a run, and after one that was stopped.
    form->run_host().set_pump_hook([&](int n) {
        // Acts on the first pump only: Delete is pressed while the run is going, then the run is
        // stopped.
        if (n != 1) return;
        press_delete_on(2);
        QTest::mouseClick(ui().Stop_Button, Qt::LeftButton);
    });
    QTest::mouseClick(ui().Update_Dir_Info_Button, Qt::LeftButton);
    form->run_host().set_pump_hook(nullptr);
    // Makes sure that the stop came in time; otherwise the loop below would press Delete in a
    // finished run.
    ASSERT_EQ(cells().Cell(0, cells().RowCount() - 1), "*** Aborted !!");
    for (int row = kFirstDataRow; row < cells().RowCount(); ++row) press_delete_on(row);
    EXPECT_TRUE(questions.empty()) << "during or after a stopped run";
    EXPECT_TRUE(fs::exists(tree.path("big")));
    EXPECT_TRUE(errors.empty());
}

// The folder the count met, not what its path leads to when Delete is
// pressed: here the counted folder was replaced by a link to the home.
TEST_F(MoveToTrash, AFolderReplacedByALinkAfterTheCountIsNotMoved) {
    // The same folder name in both places, so that the row's path still leads to a folder after
    // the swap.
    tree.file("view/Documents/theirs", 4096);
    home.file("Documents/mine", 1024);
    count(tree.path("view"));
    const int row = row_named("Documents");
    ASSERT_GE(row, 2);
    // From here on view/Documents resolves to the home's Documents, which the count never saw.
    fs::rename(tree.path("view"), tree.path("old"));
    tree.symlink("view", home.root());
    press_delete_on(row);
    EXPECT_TRUE(questions.empty()) << "no longer offered";
    EXPECT_TRUE(fs::exists(home.path("Documents/mine")));
    EXPECT_TRUE(fs::exists(tree.path("old/Documents/theirs")));
    EXPECT_FALSE(fs::exists(trash() + "files/Documents"));
    EXPECT_TRUE(errors.empty());
}

// A volume of its own: a tmpfs, which only root can mount.
TEST_F(MoveToTrash, OnAnotherVolumeTheFolderGoesToThatVolumesTrash) {
    tree.dir("vol");
    const std::string volume = tree.path("vol");
    if (::mount("larchfield-test", volume.c_str(), "tmpfs", 0, "size=4m") != 0)
        GTEST_SKIP() << "a tmpfs cannot be mounted here: " << std::strerror(errno);
    // Unmounts on every way out of the test, including a failed ASSERT, and before the fixture's
    // tree is destroyed. MNT_DETACH works even while something still uses the volume.
    struct Unmount {
        std::string at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{volume};
    // Written after the mount, so the files are on the new volume and not in the directory it
    // covers.
    tree.write("vol/keep/x", std::string(2048, 'x'));
    tree.write("vol/gone/y", std::string(5120, 'y'));

    // The volume's root, seen as a row from the folder it is mounted on.
    count(tree.root());
    ASSERT_GE(row_named("vol"), 2);
    press_delete_on(row_named("vol"));
    EXPECT_TRUE(questions.empty()) << "never for a volume's root";

    count(volume);
    ASSERT_EQ(cells().Cell(1, kTotalsRow), "7 KB");

    // A volume whose top the user may not write has no trash to offer.
    ::chmod(volume.c_str(), 0555);
    {
        // Mounting took root's rights, and mode bits alone do not stop root. The guard must last
        // until the key has been handled.
        PermissionChecksOn checks;
        press_delete_on(row_named("keep"));
    }
    ::chmod(volume.c_str(), 0755);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors.front().find("There is no Trash on its volume"), std::string::npos) << errors.front();
    EXPECT_TRUE(fs::exists(volume + "/keep/x"));
    EXPECT_FALSE(fs::exists(home.path(".local/share/Trash/files/keep"))) << "never across volumes";
    // Cleared so that the next check sees only what the second move reports.
    errors.clear();

    press_delete_on(row_named("gone"));
    // One question for keep, whose move then failed, and one for gone.
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_TRUE(errors.empty()) << errors.front();
    const std::string trash = volume + "/.Trash-" + std::to_string(getuid()) + "/";
    EXPECT_TRUE(fs::exists(trash + "files/gone/y"));
    const std::string info = tree.read("vol/.Trash-" + std::to_string(getuid()) + "/info/gone.trashinfo");
    EXPECT_NE(info.find("\nPath=gone\n"), std::string::npos) << "relative to the volume's top: " << info;
    EXPECT_FALSE(fs::exists(volume + "/gone"));
    EXPECT_FALSE(fs::exists(home.path(".local/share/Trash/files/gone"))) << "never across volumes";
    EXPECT_EQ(row_named("gone"), -1);
    // 7 - 5 = 2 KB: only keep with its one file is left.
    EXPECT_EQ(cells().Cell(1, kTotalsRow), "2 KB");
    EXPECT_EQ(cells().Cell(2, kTotalsRow), "1");
}

}  // namespace
