/*
 * Tests the directory list as a user meets it: what it shows for a directory, how keys and clicks
 * move it, and what it does with refused, unreadable, deep or very large directories. The fixture
 * builds a temporary tree and ties a volume selector, the list and a path label together, so that
 * the effect of one set_directory call can be checked in the rows, the highlight, the label and
 * the change signal. Rows are read back through the model's roles. A parameterised test at the end
 * exercises the path shortening without any widget.
 */
#include "tests/app/window_fixture.h"
#include "app/directory_list_box.h"

#include "app/drive_combo_box.h"
#include "app/path_label.h"
#include "app/qt_bytes.h"
#include "platform/path.h"
#include "tests/support/temp_tree.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>

#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace analysis;
using namespace app;

namespace {

// Paths are read from item data as byte arrays, so names that are not UTF-8 compare byte for byte.
std::string bytes_of(const QVariant& v) { return std_bytes(v.toByteArray()); }

// QIcon has no equality operator, so both icons are rendered at 16 by 16 pixels and the images
// compared.
bool same_icon(const QIcon& a, const QIcon& b) { return a.pixmap(16, 16).toImage() == b.pixmap(16, 16).toImage(); }

// The tree's root stands for a volume of its own, so that the list's first
// entry is known wherever the temporary folder lies.
class DirectoryListBoxTest : public ::testing::Test {
protected:
    DirectoryListBoxTest() {
        volume = platform::without_trailing_slashes(tree.root());
        combo.set_volumes({{"/", "/dev/root", "ext4"}, {volume, "/dev/test", "ext4"}});
        combo.set_dir_list(&list);
        label.resize(573, 16);
        list.set_dir_label(&label);
        list.resize(153, 157);
    }

    struct Row {
        std::string text;  // as shown, UTF-8
        std::string path;
        int depth;
        bool open;
        bool operator==(const Row&) const = default;
    };
    friend void PrintTo(const Row& r, std::ostream* os) {
        *os << r.depth << (r.open ? " open " : " closed ") << r.text << " = " << r.path;
    }

    // Whether an entry is open is not read from a role of its own but told from its icon, which
    // must match the style's standard open-folder icon.
    std::vector<Row> rows() const {
        const QIcon open = list.style()->standardIcon(QStyle::SP_DirOpenIcon);
        std::vector<Row> out;
        for (int i = 0; i < list.count(); ++i) {
            const QModelIndex it = list.model()->index(i, 0);
            out.push_back({it.data().toString().toStdString(), bytes_of(it.data(TDirectoryListBox::kPathRole)),
                           it.data(TDirectoryListBox::kDepthRole).toInt(),
                           same_icon(it.data(Qt::DecorationRole).value<QIcon>(), open)});
        }
        return out;
    }

    int row_of(const std::string& path) const {
        for (int i = 0; i < list.count(); ++i)
            if (list.item_path(i) == path) return i;
        return -1;
    }

    // A QWidget needs a QApplication, and fixture members are constructed before the constructor's
    // body or SetUp runs, so only the suite's hook comes early enough.
    static void SetUpTestSuite() { test_application(); }  // before any member widget

    TempTree tree;
    std::string volume;
    TDriveComboBox combo;
    TDirectoryListBox list;
    QLabel label;
};

// Byte order puts '.' (0x2e) before 'A' (0x41), '_' (0x5f), 'b' (0x62), 'z' (0x7a) and the UTF-8
// lead byte 0xc3, so capitals precede small letters and the accented name comes last.
TEST_F(DirectoryListBoxTest, ListsAncestorsOpenThenSubdirectoriesClosedInByteOrder) {
    for (const char* d :
         {"a/b/zeta", "a/b/beta", "a/b/Alpha", "a/b/.hidden", "a/b/_u", "a/b/\xc3\xa9t\xc3\xa9", "a/b/beta/inner"})
        tree.dir(d);
    // Neither the plain file nor the link to a directory may appear among the rows; "beta/inner"
    // is absent too, being one level too deep.
    tree.file("a/b/file.txt");
    tree.symlink("a/b/link-to-zeta", tree.path("a/b/zeta"));

    list.set_directory(tree.path("a/b"));

    const std::string b = tree.path("a/b");
    const std::vector<Row> expected = {
        {volume, volume, 0, true},
        {"a", tree.path("a"), 1, true},
        {"b", b, 2, true},
        {".hidden", b + "/.hidden", 3, false},
        {"Alpha", b + "/Alpha", 3, false},
        {"_u", b + "/_u", 3, false},
        {"beta", b + "/beta", 3, false},
        {"zeta", b + "/zeta", 3, false},
        {"\xc3\xa9t\xc3\xa9", b + "/\xc3\xa9t\xc3\xa9", 3, false},
    };
    EXPECT_EQ(rows(), expected);
    EXPECT_EQ(list.currentRow(), 2);  // the current directory is highlighted
    EXPECT_EQ(list.directory(), b);
    EXPECT_EQ(list.sizeHintForRow(0), 16);
    EXPECT_EQ(list.sizeHintForRow(8), 16);
}

TEST_F(DirectoryListBoxTest, EnterAndDoubleClickMoveArrowsOnlyHighlight) {
    tree.dir("a/b/c");
    tree.dir("a/other");
    list.set_directory(tree.path("a"));
    list.show();
    QSignalSpy changed(&list, &TDirectoryListBox::directory_changed);

    QTest::keyClick(&list, Qt::Key_Down);  // from "a" to "b"
    EXPECT_EQ(list.directory(), tree.path("a"));
    EXPECT_EQ(list.item_path(list.currentRow()), tree.path("a/b"));
    EXPECT_EQ(changed.count(), 0);

    QTest::keyClick(&list, Qt::Key_Return);
    EXPECT_EQ(list.directory(), tree.path("a/b"));
    EXPECT_EQ(label.text().toStdString(), tree.path("a/b"));
    EXPECT_EQ(bytes_of(label.property("fullPath")), tree.path("a/b"));
    EXPECT_EQ(changed.count(), 1);

    list.setCurrentRow(row_of(tree.path("a/b/c")));
    // Key_Enter is the keypad's key, distinct from Key_Return, and must act the same.
    QTest::keyClick(&list, Qt::Key_Enter);
    EXPECT_EQ(list.directory(), tree.path("a/b/c"));

    // Back up to the volume's root through its open entry.
    const QRect root_rect = list.visualRect(list.model()->index(0, 0));
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, root_rect.center());
    EXPECT_EQ(list.directory(), volume);
    EXPECT_EQ(label.text().toStdString(), volume);
    EXPECT_EQ(changed.count(), 3);

    // The release that ends a double-click falls where the entries now differ;
    // the new current directory stays highlighted all the same.
    list.set_directory(tree.path("a"));
    // Measured while "a" is listed, with "a/other" at row 3. After the move the list holds only
    // the root, "a" and "other", rows 0 to 2, so the release lands below the last entry.
    const QPoint other = list.visualRect(list.model()->index(row_of(tree.path("a/other")), 0)).center();
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, other);  // as a window system delivers it
    QTest::mousePress(list.viewport(), Qt::LeftButton, {}, other);
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, other);
    QTest::mouseRelease(list.viewport(), Qt::LeftButton, {}, other);
    EXPECT_EQ(list.directory(), tree.path("a/other"));
    ASSERT_EQ(list.selectionModel()->selectedIndexes().size(), 1);
    EXPECT_EQ(list.selectionModel()->selectedIndexes().front().row(), list.count() - 1);
}

// A refused path must leave the directory, the entries and the label as they were and emit
// nothing. The cases are a missing name, a regular file and a symbolic link, which is refused even
// though it points to a real directory.
TEST_F(DirectoryListBoxTest, NotADirectoryThrowsInvalidFilenameAndStays) {
    tree.dir("a/real");
    tree.file("a/plain");
    tree.symlink("a/link", tree.path("a/real"));
    list.set_directory(tree.path("a"));
    const int items = list.count();
    QSignalSpy changed(&list, &TDirectoryListBox::directory_changed);

    for (const std::string& bad : {tree.path("missing"), tree.path("a/plain"), tree.path("a/link")}) {
        SCOPED_TRACE(bad);
        try {
            list.set_directory(bad);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Invalid filename");
        }
        EXPECT_EQ(list.directory(), tree.path("a"));
        EXPECT_EQ(list.count(), items);
        EXPECT_EQ(label.text().toStdString(), tree.path("a"));
    }
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(DirectoryListBoxTest, PathsAreTidiedAndRelativeOnesTakenFromHere) {
    tree.dir("a/b/c");
    list.set_directory(tree.root() + "/a//b/./c/");
    EXPECT_EQ(list.directory(), tree.path("a/b/c"));
    // Resolved against the list's own directory: a/b/c becomes a/b, and "c" then leads back down.
    list.set_directory("..");
    EXPECT_EQ(list.directory(), tree.path("a/b"));
    list.set_directory("c");
    EXPECT_EQ(list.directory(), tree.path("a/b/c"));
    list.set_directory("/");
    EXPECT_EQ(list.directory(), "/");
    EXPECT_EQ(list.item_path(0), "/");
}

TEST_F(DirectoryListBoxTest, NameThatIsNotUtf8ListsAndCanBeEntered) {
    // A lone 0xe9 byte is not valid UTF-8, so a path converted to text and back would no longer
    // name this directory; the bytes have to survive from listing to entry.
    const std::string cafe = "caf\xe9";
    tree.dir(cafe + "/sub");
    list.set_directory(volume);
    const int row = row_of(tree.path(cafe));
    ASSERT_GE(row, 0);
    list.setCurrentRow(row);
    QTest::keyClick(&list, Qt::Key_Return);
    EXPECT_EQ(list.directory(), tree.path(cafe));
    EXPECT_EQ(list.item_path(list.count() - 1), tree.path(cafe + "/sub"));
    EXPECT_EQ(bytes_of(label.property("fullPath")), tree.path(cafe));
}

TEST_F(DirectoryListBoxTest, UnreadableDirectoryCanBeCurrent) {
    tree.dir("locked/inside");
    ASSERT_EQ(chmod(tree.path("locked").c_str(), 0), 0);
    // Root can read the directory whatever its mode, which would leave nothing to test.
    if (access(tree.path("locked").c_str(), R_OK) == 0) GTEST_SKIP() << "permissions do not bind this user";
    list.set_directory(tree.path("locked"));
    EXPECT_EQ(list.directory(), tree.path("locked"));
    EXPECT_EQ(list.count(), 2);  // the volume's root and "locked", no entries
}

TEST_F(DirectoryListBoxTest, LongPathIsShortenedInTheLabelToFitAndFollowsItsWidth) {
    std::string deep;
    // Ten names of 30 characters and fourteen of 31, each with a slash, give 758 characters, far
    // more than 573 pixels hold at ordinary font sizes.
    for (int i = 0; i < 24; ++i) deep += "a-rather-long-directory-name-" + std::to_string(i) + "/";
    tree.dir(deep);
    const std::string full = tree.path(deep.substr(0, deep.size() - 1));
    // Qt puts off resize events for hidden widgets, so the label has to be showing for the resize
    // below to refit its text at once.
    label.show();
    list.set_directory(full);

    const QString shown = label.text();
    EXPECT_TRUE(shown.startsWith(".../")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith("/a-rather-long-directory-name-23"));
    EXPECT_LE(label.fontMetrics().horizontalAdvance(shown), label.contentsRect().width());
    EXPECT_EQ(bytes_of(label.property("fullPath")), full);
    EXPECT_EQ(label.toolTip().toStdString(), full);

    label.resize(label.fontMetrics().horizontalAdvance(QString::fromStdString(full)) + 10, 16);
    EXPECT_EQ(label.text().toStdString(), full);
}

// A directory too large to list at once: set_directory returns with the open
// folders only, the window's events go on, and the subdirectories come in
// whole and sorted; a listing overtaken by another move is dropped.
TEST_F(DirectoryListBoxTest, LargeDirectoryIsListedWhileTheWindowGoesOn) {
    constexpr int kDirs = 2000;
    list.set_listed_at_once(64);  // "large" is past what the list takes at once
    tree.dir("big");
    tree.dir("small/only");
    const std::string big = tree.path("big");
    // Zero padding makes byte order equal to numeric order: "/d000999" sorts before "/d001000".
    auto name = [&](int i) {
        char text[16];
        std::snprintf(text, sizeof text, "/d%06d", i);
        return big + text;
    };
    // Removed here: the tree's own removal goes over a folder once per subfolder.
    struct Cleanup {
        std::function<std::string(int)> name;
        // Runs on a failed assertion's early return as well, and before the fixture's tree is
        // destroyed.
        ~Cleanup() {
            for (int i = 0; i < kDirs; ++i) rmdir(name(i).c_str());
        }
    } cleanup{name};
    // Created from the highest number down, so that a listing in creation order would not pass for
    // a sorted one.
    for (int i = kDirs - 1; i >= 0; --i) ASSERT_EQ(mkdir(name(i).c_str(), 0755), 0);
    auto wait_for_listing = [&] {
        int pumps = 0;
        // Each turn runs the event loop for about a millisecond. The limit keeps a stuck listing
        // from hanging the test, and the count returned tells whether any waiting was needed.
        for (int i = 0; i < 120000 && list.filling(); ++i, ++pumps) QTest::qWait(1);
        return pumps;
    };

    list.set_directory(big);
    EXPECT_TRUE(list.filling());
    EXPECT_EQ(list.count(), 2);  // the volume's root and "big"
    EXPECT_EQ(list.currentRow(), 1);
    EXPECT_GT(wait_for_listing(), 0);
    ASSERT_FALSE(list.filling());
    ASSERT_EQ(list.count(), 2 + kDirs);
    EXPECT_EQ(list.item_path(2), big + "/d000000");
    // Two open entries come first, so subdirectory n is at row 2 + n: n = 1000 gives row 1002.
    EXPECT_EQ(list.item_path(2 + kDirs / 2), big + "/d001000");
    EXPECT_EQ(list.item_path(1 + kDirs), big + "/d001999");
    EXPECT_EQ(list.model()->index(1 + kDirs, 0).data(TDirectoryListBox::kDepthRole).toInt(), 2);
    EXPECT_EQ(list.currentRow(), 1);

    // No events are processed between these two moves, so the second overtakes the listing begun
    // by the first. The rows are compared only once no listing is in flight, when a late result
    // would already have shown.
    list.set_directory(big);
    list.set_directory(tree.path("small"));
    wait_for_listing();
    // The big listing's thread ends and hands in what it had, which is dropped.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list.listings_in_flight() == 0; }, 5000));
    const std::vector<Row> expected = {{volume, volume, 0, true},
                                       {"small", tree.path("small"), 1, true},
                                       {"only", tree.path("small/only"), 2, false}};
    EXPECT_EQ(rows(), expected);
}

struct ShortenCase {
    const char* path;
    int max_width;
    const char* shown;
};
void PrintTo(const ShortenCase& c, std::ostream* os) { *os << c.path << " in " << c.max_width; }

class ShortenPath : public ::testing::TestWithParam<ShortenCase> {};

// Width counted in characters, so that the cases can be read off.
TEST_P(ShortenPath, DropsLeadingDirectoriesUntilItFits) {
    // The function measures text through this callback; one unit per character makes the results
    // independent of fonts.
    const auto chars = [](const QString& s) { return static_cast<int>(s.size()); };
    EXPECT_EQ(shorten_path_to_width(QString::fromUtf8(GetParam().path), GetParam().max_width, chars).toStdString(),
              GetParam().shown);
}

// At width 11 the 12 characters of "/aa/bb/cc/dd" do not fit. Dropping "aa" gives ".../bb/cc/dd",
// still 12; dropping "bb" gives ".../cc/dd", 9, which fits. The last name is kept whole even when
// too wide: ".../a-very-long-name" is 20 characters at width 8. A path with a single name, or "/"
// alone, has nothing to drop and stays as it is.
INSTANTIATE_TEST_SUITE_P(Cases, ShortenPath,
                         ::testing::Values(ShortenCase{"/aa/bb/cc/dd", 40, "/aa/bb/cc/dd"},
                                           ShortenCase{"/aa/bb/cc/dd", 12, "/aa/bb/cc/dd"},    // exactly fits
                                           ShortenCase{"/aa/bb/cc/dd", 11, ".../cc/dd"},       // two cuts
                                           ShortenCase{"/aaaa/bb/cc/dd", 12, ".../bb/cc/dd"},  // one cut
                                           ShortenCase{"/aa/bb/a-very-long-name", 8, ".../a-very-long-name"},
                                           ShortenCase{"/a-very-long-name", 5, "/a-very-long-name"},
                                           ShortenCase{"/", 0, "/"}));

}  // namespace
