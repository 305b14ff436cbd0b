/*
 * Drives ProfileFile through real files in a temporary folder and compares whole file contents, so
 * that a byte changed outside the edited line shows up. An instance loads the file when it is
 * constructed, and a save applies its edits to what the file holds at that moment, then puts a
 * complete new file in place of the old one. Most tests therefore write a file, construct, save,
 * and then look at the file, at a fresh instance and at the names left in the folder. Events
 * between writing the new content and the replace are staged through a static hook, which outlives
 * a test and has to be cleared by the one that set it.
 */
#include "platform/profile_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/case_name.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/permission_checks.h"
#include "tests/support/temp_tree.h"

using platform::ProfileFile;
using namespace std::string_literals;

namespace {

// The tests that take the lock themselves open this very name. Were it to differ from the one a
// save uses, the save would not wait and those tests would fail.
const std::string kLockName = ".larchfld.ini.lock";  // shared by every instance

// The folder's entries but the lock file, which stays once made.
std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename() != kLockName) names.push_back(entry.path().filename());
    // A directory iterator gives entries in no set order; the callers compare with sorted lists.
    std::sort(names.begin(), names.end());
    return names;
}

ino_t inode_of(const std::string& path) {
    struct stat st {};
    // Zero stands for a failed stat, so a file that has vanished does not compare equal to one
    // that was there.
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

mode_t mode_of(const std::string& path) {
    struct stat st {};
    // The mask drops the file type and keeps the permission, set-id and sticky bits: a regular
    // file's 0100640 becomes 0640.
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class ProfileFileTest : public ::testing::Test {
protected:
    TempTree tree;
    // Only the path is made here, not the file, so a test that writes nothing starts with a
    // missing file. It uses tree, which must stay declared above it, as members are initialised in
    // that order.
    std::string ini = tree.path("larchfld.ini");
};

// ---- reading ----------------------------------------------------------------

struct ReadCase {
    const char* what;
    std::string content;
    std::string section;
    std::string key;
    // Nullopt means there is no such key, which is not the same as a key with nothing after its
    // "=": that one gives an empty string.
    std::optional<std::string> expected;
};
// GoogleTest finds this by the argument's type when it prints a parameter; without it a failure
// would show the raw bytes of the struct.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.what; }

// WithParamInterface adds the parameter to a fixture that is a Test already. TestWithParam would
// bring in a second Test base.
class ProfileReadTest : public ProfileFileTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ProfileReadTest, FindsTheFirstLineOfTheKeyInTheSection) {
    const ReadCase& c = GetParam();
    // The file must be there before the instance is made, since find answers from what the
    // constructor loaded.
    tree.write("larchfld.ini", c.content);
    EXPECT_EQ(ProfileFile(ini).find(c.section, c.key), c.expected);
}

// In "section repeated" key=9 is passed over because [x] is the current section, and the second []
// opens the wanted one again, giving 2. A header "[ ]" counts as "[]" once trimmed, while blanks
// inside a value stay. The byte order mark must be skipped, or the first header would not start
// with "[". The s suffix on the "not text" case keeps its NUL bytes, which would otherwise end the
// string at once.
INSTANTIATE_TEST_SUITE_P(
    Lines, ProfileReadTest,
    ::testing::Values(ReadCase{"plain", "[]\nwindow_top_posn=40\n", "", "window_top_posn", "40"},
                      ReadCase{"key case", "[]\nWINDOW_Top_Posn=40\n", "", "window_top_posn", "40"},
                      ReadCase{"section case", "[Main]\nk=1\n", "mAIN", "k", "1"},
                      ReadCase{"blanks and tabs trimmed", "[ ]\n  key \t=  a b \t\n", "", "key", "a b"},
                      ReadCase{"nothing after =", "[]\nkey=\n", "", "key", ""},
                      ReadCase{"value holding =", "[]\nkey=a=b\n", "", "key", "a=b"},
                      ReadCase{"other section only", "[x]\nkey=1\n[]\nother=2\n", "", "key", std::nullopt},
                      ReadCase{"before any header", "key=1\n[]\n", "", "key", std::nullopt},
                      ReadCase{"first duplicate counts", "[]\nkey=1\nkey=2\n", "", "key", "1"},
                      ReadCase{"section repeated", "[]\na=1\n[x]\nkey=9\n[]\nkey=2\n", "", "key", "2"},
                      ReadCase{"CR LF", "[]\r\nkey=5\r\n", "", "key", "5"},
                      ReadCase{"lines without =", "[]\njunk line\nkey\nkey=3\n", "", "key", "3"},
                      ReadCase{"only a line without =", "[]\nkey\n", "", "key", std::nullopt},
                      ReadCase{"commented out", "[]\n;key=1\nkey=2\n", "", "key", "2"},
                      ReadCase{"no line end at the end", "[]\nkey=7", "", "key", "7"},
                      ReadCase{"not text", "\0\xff\xfe\x01junk\n[]\n\x02\x03\nkey=ok\n\0\0"s, "", "key", "ok"},
                      ReadCase{"raw bytes kept", "[]\nkey=/d\xe9j\xe0/\n", "", "key", "/d\xe9j\xe0/"},
                      ReadCase{"empty file", "", "", "key", std::nullopt},
                      ReadCase{"byte order mark", "\xEF\xBB\xBF[]\nkey=1\n", "", "key", "1"},
                      ReadCase{"byte order mark, CR LF", "\xEF\xBB\xBF[]\r\nkey=1\r\n", "", "key", "1"},
                      ReadCase{"lone CR", "[x]\rkey=9\r[]\rkey=1\r", "", "key", "1"},
                      ReadCase{"lone CR, last line", "[]\rother=2\rkey=3", "", "key", "3"}),
    NameByWhat());

TEST_F(ProfileFileTest, ReadStringGivesTheDefaultForAMissingKeyAndCutsOnlyWhenAsked) {
    tree.write("larchfld.ini", "[]\nkey=abcdef\nempty=\n");
    const ProfileFile file(ini);
    EXPECT_EQ(file.read_string("", "missing", "\\"), "\\");
    // The key is present, so its empty value wins over the default.
    EXPECT_EQ(file.read_string("", "empty", "default"), "");
    EXPECT_EQ(file.read_string("", "key", ""), "abcdef");
    // The last argument is the most bytes to return: 3 of "abcdef" leave "abc". The call before it
    // sets no limit and gets the value whole.
    EXPECT_EQ(file.read_string("", "key", "", 3), "abc");
}

TEST_F(ProfileFileTest, AVeryLongLineIsReadAndKeptWhole) {
    // With the value and the short lines the file has 1,000,016 bytes, under the limit of
    // 1,048,576. Neither the junk nor the value may be cut by a fixed line buffer, since the save
    // has to write both back.
    const std::string junk(900'000, 'j');  // below the size limit of a settings file
    const std::string value(100'000, 'v');
    tree.write("larchfld.ini", junk + "\n[]\nlong=" + value + "\nkey=1\n");
    ProfileFile file(ini);
    EXPECT_EQ(file.read_string("", "long", ""), value);
    ASSERT_TRUE(file.write_string("", "key", "2"));
    EXPECT_EQ(tree.read("larchfld.ini"), junk + "\n[]\nlong=" + value + "\nkey=2\n");
}

TEST_F(ProfileFileTest, AMissingFileReadsAsEmptyAndIsCreatedByTheFirstWrite) {
    ProfileFile file(ini);
    EXPECT_EQ(file.read_string("", "window_top_posn", "20"), "20");
    // The value equals the default read just above, yet it must still be written: a key missing
    // from the file is a change whatever its value. The first write brings the section header
    // along, the second finds it there.
    ASSERT_TRUE(file.write_string("", "window_top_posn", "20"));
    ASSERT_TRUE(file.write_string("", "window_left_posn", "4"));
    EXPECT_EQ(tree.read("larchfld.ini"), "[]\nwindow_top_posn=20\nwindow_left_posn=4\n");
    EXPECT_EQ(ProfileFile(ini).read_string("", "window_left_posn", ""), "4");
    // The mask can be read only by setting it, so it is set to 0 and put straight back. With a
    // mask of 022 the new file should have mode 0644.
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(mode_of(ini), 0666 & ~mask);
}

// ---- writing ----------------------------------------------------------------

struct WriteCase {
    const char* what;
    std::string before;
    std::string key;
    std::string value;
    // The whole file after the save, line ends included. The key always goes to the section with
    // the empty name.
    std::string after;
};
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.what; }

class ProfileWriteTest : public ProfileFileTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(ProfileWriteTest, ChangesOnlyTheKeysLine) {
    const WriteCase& c = GetParam();
    tree.write("larchfld.ini", c.before);
    ProfileFile file(ini);
    ASSERT_TRUE(file.write_string("", c.key, c.value));
    EXPECT_EQ(tree.read("larchfld.ini"), c.after);
    // The saving object must show the new value without a reload, and the fresh instance below
    // proves that the written file can be read back to the same value.
    EXPECT_EQ(file.find("", c.key), c.value);
    EXPECT_EQ(ProfileFile(ini).find("", c.key), c.value);
}

// A new key goes right after the last key of its section, ahead of blank lines and comments: c=3
// lands between a=1 and the empty line. With no key there it goes right after the header, as in
// "comment is no key". A replaced line is written anew as key=value, so "  KEY = old " becomes
// "key=new", but the header "[ ]" is left as it was. New lines take the file's own line end, and
// one is added to an unfinished last line only when something must follow it.
INSTANTIATE_TEST_SUITE_P(
    Lines, ProfileWriteTest,
    ::testing::Values(
        WriteCase{"replaced where it stands", "; mine\n[other]\nkey=x\n[]\na=1\nkey=old\nb=2\n\n[last]\nz\n", "key",
                  "new", "; mine\n[other]\nkey=x\n[]\na=1\nkey=new\nb=2\n\n[last]\nz\n"},
        WriteCase{"matched without regard to case", "[ ]\n  KEY = old \n", "key", "new", "[ ]\nkey=new\n"},
        WriteCase{"added after the section's last key", "[]\na=1\n\n; next\n[x]\nb=2\n", "c", "3",
                  "[]\na=1\nc=3\n\n; next\n[x]\nb=2\n"},
        WriteCase{"added to an empty section", "[]\n[x]\n", "c", "3", "[]\nc=3\n[x]\n"},
        WriteCase{"section added at the end", "junk\n[x]\nc=2\n", "c", "3", "junk\n[x]\nc=2\n[]\nc=3\n"},
        WriteCase{"no line end at the end", "[x]\nb=2", "c", "3", "[x]\nb=2\n[]\nc=3\n"},
        WriteCase{"replaced on the last line", "[]\nkey=1", "key", "2", "[]\nkey=2"},
        WriteCase{"CR LF replaced", "[x]\r\nb=2\r\n[]\r\nk=1\r\n", "k", "9", "[x]\r\nb=2\r\n[]\r\nk=9\r\n"},
        WriteCase{"CR LF added", "[]\r\nk=1\r\n[x]\r\n", "n", "2", "[]\r\nk=1\r\nn=2\r\n[x]\r\n"},
        WriteCase{"CR LF section added", "[x]\r\nb=2\r\n", "n", "2", "[x]\r\nb=2\r\n[]\r\nn=2\r\n"},
        WriteCase{"first duplicate replaced", "[]\nkey=1\nkey=2\n", "key", "9", "[]\nkey=9\nkey=2\n"},
        WriteCase{"nothing after =", "[]\nkey=\n", "key", "5", "[]\nkey=5\n"},
        WriteCase{"empty value written", "[]\nkey=5\n", "key", "", "[]\nkey=\n"},
        WriteCase{"line without = is no key", "[]\nkey\n", "key", "1", "[]\nkey=1\nkey\n"},
        WriteCase{"comment is no key", "[]\n;key=1\n", "key", "2", "[]\nkey=2\n;key=1\n"},
        WriteCase{"found in a repeated section", "[]\na=1\n[x]\n[]\nkey=1\n", "key", "2", "[]\na=1\n[x]\n[]\nkey=2\n"},
        WriteCase{"new key in the first of repeated sections", "[]\na=1\n[x]\n[]\nb=1\n", "c", "3",
                  "[]\na=1\nc=3\n[x]\n[]\nb=1\n"},
        WriteCase{"not text", "\0\xff junk\n[]\nkey=1\n\x01\x02\0tail"s, "key", "2",
                  "\0\xff junk\n[]\nkey=2\n\x01\x02\0tail"s},
        WriteCase{"raw bytes written", "", "dir", "/d\xe9j\xe0/", "[]\ndir=/d\xe9j\xe0/\n"},
        WriteCase{"byte order mark kept", "\xEF\xBB\xBF[]\nkey=1\n", "key", "2", "\xEF\xBB\xBF[]\nkey=2\n"},
        WriteCase{"byte order mark, key added", "\xEF\xBB\xBF; mine\r\n[]\r\na=1\r\n", "key", "2",
                  "\xEF\xBB\xBF; mine\r\n[]\r\na=1\r\nkey=2\r\n"},
        WriteCase{"lone CR replaced", "[x]\rk=2\r[]\rk=1\r", "k", "9", "[x]\rk=2\r[]\rk=9\r"},
        WriteCase{"lone CR added", "[]\ra=1\r[x]\r", "k", "9", "[]\ra=1\rk=9\r[x]\r"}),
    NameByWhat());

TEST_F(ProfileFileTest, AWriteReplacesTheFileWholeAndLeavesNoTempFileBehind) {
    tree.write("larchfld.ini", "[]\nkey=old\n");
    // A mode unlike the usual default, to show that the new file takes it over from the old one.
    chmod(ini.c_str(), 0640);
    // The open descriptor holds on to the old inode. A rename over the name leaves that inode
    // alone, while writing into the file in place would change what this descriptor reads.
    const int old_fd = open(ini.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(old_fd, 0);

    ProfileFile file(ini);
    ASSERT_TRUE(file.write_string("", "key", "new"));
    ASSERT_TRUE(file.write_string("", "other", "1"));

    // A reader that had the file open still sees the old file, whole.
    char buffer[64] = {};
    // "[]\n" is 3 bytes and "key=old\n" is 8, so the old file gives 11. The buffer is zeroed and
    // one byte larger than the read, which keeps the text terminated.
    EXPECT_EQ(read(old_fd, buffer, sizeof buffer - 1), 11);
    EXPECT_STREQ(buffer, "[]\nkey=old\n");
    close(old_fd);
    EXPECT_EQ(tree.read("larchfld.ini"), "[]\nkey=new\nother=1\n");
    EXPECT_EQ(mode_of(ini), 0640u);
    EXPECT_EQ(names_in(tree.root()), std::vector<std::string>{"larchfld.ini"});
}

TEST_F(ProfileFileTest, AWriteThatChangesNoByteTouchesNothing) {
    tree.write("larchfld.ini", "[]\nkey=1\n");
    const ino_t before = inode_of(ini);
    // No file can be made in this folder now, so a save that reports success cannot have written
    // one. The second save proves the folder really refuses: "KEY=1" differs from "key=1" in its
    // bytes and needs a new file.
    chmod(tree.root().c_str(), 0555);
    PermissionChecksOn checks;
    ProfileFile file(ini);
    EXPECT_TRUE(file.write_string("", "key", "1"));
    EXPECT_FALSE(file.write_string("", "KEY", "1"));  // another spelling is a change
    EXPECT_EQ(inode_of(ini), before);
}

TEST_F(ProfileFileTest, ALinkedFileStaysALink) {
    tree.write("dotfiles/larchfld.ini", "[]\nkey=1\n");
    tree.symlink("larchfld.ini", "dotfiles/larchfld.ini");
    ASSERT_TRUE(ProfileFile(ini).write_string("", "key", "2"));
    // A rename onto the link's own name would put a plain file in its place. The new file has to
    // be made beside the target and renamed there, which is why the target's folder is the one
    // searched for leftovers.
    EXPECT_TRUE(std::filesystem::is_symlink(ini));
    EXPECT_EQ(tree.read("dotfiles/larchfld.ini"), "[]\nkey=2\n");
    EXPECT_EQ(names_in(tree.path("dotfiles")), std::vector<std::string>{"larchfld.ini"});
}

// ---- failures -----------------------------------------------------------------

TEST_F(ProfileFileTest, AWriteIntoAReadOnlyFolderFailsAndKeepsTheOldFile) {
    tree.write("larchfld.ini", "; mine\n[]\nkey=old\n");
    ProfileFile file(ini);
    // Replacing a file needs write permission on the folder, not on the file, so this mode stops
    // the save while the file itself stays writable.
    chmod(tree.root().c_str(), 0555);
    {
        PermissionChecksOn checks;
        EXPECT_FALSE(file.write_string("", "key", "new"));
        EXPECT_FALSE(file.write_string("", "added", "1"));
    }
    chmod(tree.root().c_str(), 0755);
    EXPECT_EQ(tree.read("larchfld.ini"), "; mine\n[]\nkey=old\n");
    // The edit must not stay in memory after a failed save, or the object would give a value that
    // is not in the file.
    EXPECT_EQ(file.find("", "key"), "old");  // the object still tells what the file holds
    EXPECT_EQ(names_in(tree.root()), std::vector<std::string>{"larchfld.ini"});
}

TEST_F(ProfileFileTest, AReadOnlyFileIsNotReplaced) {
    tree.write("larchfld.ini", "[]\nkey=old\n");
    // A rename does not ask for write permission on the file it replaces, so the system would let
    // the save through. The refusal has to come from a check of the file's own mode.
    chmod(ini.c_str(), 0444);
    PermissionChecksOn checks;
    EXPECT_FALSE(ProfileFile(ini).write_string("", "key", "new"));
    EXPECT_EQ(tree.read("larchfld.ini"), "[]\nkey=old\n");
}

TEST_F(ProfileFileTest, AFileThatCannotBeReadIsNeverOverwritten) {
    tree.write("larchfld.ini", "[]\nkey=old\nprecious=1\n");
    // Writable but not readable. A save that took the failed read for an empty file would write
    // just its own key and lose the line "precious".
    chmod(ini.c_str(), 0200);
    // The instance is constructed inside the scope below and used after it, hence the optional.
    std::optional<ProfileFile> file;
    {
        PermissionChecksOn checks;
        file.emplace(ini);
    }
    EXPECT_EQ(file->read_string("", "key", "default"), "default");
    EXPECT_FALSE(file->write_string("", "key", "new"));
    chmod(ini.c_str(), 0644);
    // Readable again, the file must hold both lines as they were, even though the instance took it
    // for empty when asked for a value.
    EXPECT_EQ(tree.read("larchfld.ini"), "[]\nkey=old\nprecious=1\n");
}

TEST_F(ProfileFileTest, SomethingOtherThanAFileReadsAsEmptyAndIsNotReplaced) {
    tree.dir("larchfld.ini");
    // A folder and a FIFO both exist under their names, so they must not be handled like a missing
    // file, which a save would create.
    ASSERT_EQ(mkfifo(tree.path("fifo.ini").c_str(), 0644), 0);
    for (const std::string& path : {ini, tree.path("fifo.ini")}) {
        ProfileFile file(path);  // a FIFO must not block here
        EXPECT_EQ(file.read_string("", "key", "d"), "d") << path;
        EXPECT_FALSE(file.write_string("", "key", "1")) << path;
    }
    EXPECT_TRUE(std::filesystem::is_directory(ini));
    EXPECT_TRUE(std::filesystem::is_fifo(tree.path("fifo.ini")));
}

// Opening a device or a FIFO may do something of its own (a watchdog starts,
// a writer waiting on the FIFO goes on); a link may lead anywhere, so what it
// leads to is looked at before it is opened.
TEST_F(ProfileFileTest, SomethingOtherThanAFileIsNeverOpened) {
    ASSERT_EQ(mkfifo(tree.path("fifo").c_str(), 0644), 0);
    tree.symlink("larchfld.ini", "fifo");
    // Nonblocking, so that the read below returns -1 at once when no event came; otherwise the
    // passing case would wait for ever.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // The watch is set on the FIFO itself and before the instance exists, so an open during the
    // load is caught as well as one during the save.
    ASSERT_GE(inotify_add_watch(watch, tree.path("fifo").c_str(), IN_OPEN), 0);
    ProfileFile file(ini);
    EXPECT_FALSE(file.write_string("", "key", "1"));
    // Room for one event with the longest file name; a smaller buffer could make the read fail for
    // its size and look like no event.
    char event[sizeof(inotify_event) + NAME_MAX + 1];
    EXPECT_LT(read(watch, event, sizeof event), 0) << "the FIFO was opened";
    close(watch);
    EXPECT_TRUE(std::filesystem::is_fifo(tree.path("fifo")));
}

// At the 1 MiB limit and either side of it: a file the program would not
// read at the next start is neither rewritten nor made.
struct SizeLimitCase {
    const char* what;
    std::size_t size;       // of the file before the save
    const char* new_value;  // for "key", which holds "1"
    // Two answers, since a file at the limit is read while a save that would push it over is
    // refused.
    bool read, written;
};
void PrintTo(const SizeLimitCase& c, std::ostream* os) { *os << c.what; }

class ProfileSizeLimitTest : public ProfileFileTest, public ::testing::WithParamInterface<SizeLimitCase> {};

TEST_P(ProfileSizeLimitTest, NoFileOverTheLimitIsReadOrWritten) {
    const SizeLimitCase& c = GetParam();
    const std::string head = "[]\nkey=1\n;";
    // Fills the file to exactly c.size with one long comment line: the head has 10 bytes and the
    // final newline 1, so at the limit 1,048,565 times "x" make 1,048,576.
    const std::string before = head + std::string(c.size - head.size() - 1, 'x') + "\n";
    tree.write("larchfld.ini", before);
    ProfileFile file(ini);
    EXPECT_EQ(file.read_string("", "key", "none"), c.read ? "1" : "none");
    EXPECT_EQ(file.write_string("", "key", c.new_value), c.written);
    const std::string after = tree.read("larchfld.ini");
    if (c.written) {
        // The 8 is "[]\nkey=" with 7 bytes and the newline after the value.
        EXPECT_EQ(after.substr(0, 8 + std::strlen(c.new_value)), std::string("[]\nkey=") + c.new_value + "\n");
        EXPECT_EQ(ProfileFile(ini).read_string("", "key", "none"), c.new_value) << "the next start reads it";
    } else {
        // Compared outside EXPECT_EQ, which would print two strings of a megabyte each on a
        // failure.
        EXPECT_TRUE(after == before) << "the file was changed";
    }
    EXPECT_EQ(names_in(tree.root()), std::vector<std::string>{"larchfld.ini"}) << "a temp file was left";
}

// The limit itself is still allowed. The value "22" is one byte longer than the "1" it replaces,
// so a file of kLimit - 1 bytes grows to kLimit and is written, and one of kLimit would reach
// kLimit + 1 and is not.
constexpr std::size_t kLimit = std::size_t{1} << 20;
INSTANTIATE_TEST_SUITE_P(Sizes, ProfileSizeLimitTest,
                         ::testing::Values(SizeLimitCase{"AtTheLimitAndStayingThere", kLimit, "2", true, true},
                                           SizeLimitCase{"BelowTheLimitAndGrowingToIt", kLimit - 1, "22", true, true},
                                           SizeLimitCase{"AtTheLimitAndGrowingPastIt", kLimit, "22", true, false},
                                           SizeLimitCase{"OneByteOverTheLimit", kLimit + 1, "2", false, false}),
                         NameByWhat());

TEST_F(ProfileFileTest, AWriteThatFailsHalfwayLeavesTheOldFileAndNoTempFile) {
    const std::string old = "; mine\n[]\nkey=old\n";
    tree.write("larchfld.ini", old);
    ProfileFile file(ini);
    // A file size limit below the new content makes the write fail midway,
    // as a full disk would.
    bool written = true;
    {
        // The old file has 18 bytes and the limit is 22, while the new content would have 115: the
        // write gets under way and then fails. The scope confines the limit to the save.
        const FileSizeLimit limit(old.size() + 4);
        ASSERT_TRUE(limit.in_force());
        written = file.write_string("", "key", std::string(100, 'n'));
    }

    EXPECT_FALSE(written);
    EXPECT_EQ(tree.read("larchfld.ini"), old);
    EXPECT_EQ(names_in(tree.root()), std::vector<std::string>{"larchfld.ini"});
}

TEST_F(ProfileFileTest, AWriteWhereNoFileCanBeFails) {
    ProfileFile file(ini);  // missing at load; a folder takes its name before the write
    tree.dir("larchfld.ini");
    EXPECT_FALSE(file.write_string("", "key", "1"));
    EXPECT_EQ(names_in(tree.root()), std::vector<std::string>{"larchfld.ini"});
    // Missing folders on the way are not created; the save fails instead.
    EXPECT_FALSE(ProfileFile(tree.path("no/such/folder/larchfld.ini")).write_string("", "key", "1"));
    tree.write("plain", "");
    // Here a plain file stands where the path needs a folder.
    EXPECT_FALSE(ProfileFile(tree.path("plain/larchfld.ini")).write_string("", "key", "1"));
}

TEST_F(ProfileFileTest, TextThatWouldBreakTheLinesIsRefused) {
    tree.write("larchfld.ini", "[]\nkey=old\n");
    ProfileFile file(ini);
    // Written as it is, this value would add a second line that reads back as the key
    // window_top_posn with the value 9.
    EXPECT_FALSE(file.write_string("", "key", "/a\nwindow_top_posn=9"));
    EXPECT_FALSE(file.write_string("", "key", "a\rb"));
    EXPECT_FALSE(file.write_string("", "key", "a\0b"s));
    // Lines are split at the first "=", so this would read back as key "k" with the value "ey=1".
    EXPECT_FALSE(file.write_string("", "k=ey", "1"));
    EXPECT_FALSE(file.write_string("", "", "1"));
    // A line that starts with ";" is a comment, so the key could not be found again.
    EXPECT_FALSE(file.write_string("", ";key", "1"));
    EXPECT_FALSE(file.write_string("a]b", "key", "1"));
    EXPECT_FALSE(file.write_string("a\nb", "key", "1"));
    EXPECT_EQ(tree.read("larchfld.ini"), "[]\nkey=old\n");
    // The same signs do no harm inside a value: the first "=" of the line has already ended the
    // key, and a line that starts with a key is neither a header nor a comment.
    EXPECT_TRUE(file.write_string("", "key", "a b=c;d[e]"));
    EXPECT_EQ(ProfileFile(ini).find("", "key"), "a b=c;d[e]");
}

// ---- one save, one replace ------------------------------------------------------

TEST_F(ProfileFileTest, ManyKeysAreWrittenInOneReplace) {
    tree.write("larchfld.ini", "; mine\n[]\nb=old\n");
    ProfileFile file(ini);
    // The hook can count in a static without capturing it. It is reset on the next line because it
    // keeps its value if the test is run again in the same process.
    static int replaces;
    replaces = 0;
    ProfileFile::before_replace_hook = [](const std::string&) { ++replaces; };
    const bool written = file.write_strings({{"", "a", "1"}, {"", "b", "2"}, {"", "c", "3"}, {"x", "d", "4"}});
    // Cleared before the first assertion that could leave the test, so that no later save calls
    // this hook.
    ProfileFile::before_replace_hook = nullptr;
    ASSERT_TRUE(written);
    EXPECT_EQ(replaces, 1);
    // The key b is replaced where it stands; a and c are added after it in the order of the edits;
    // the section [x] did not exist and goes to the end.
    EXPECT_EQ(tree.read("larchfld.ini"), "; mine\n[]\nb=2\na=1\nc=3\n[x]\nd=4\n");
}

TEST_F(ProfileFileTest, ManyKeysThatDoNotFitAllStayOld) {
    // Room for the first of the new keys but not for all: the old file stays
    // whole rather than holding some new keys and some old.
    const std::string old = "[]\na=1\nb=2\n";
    tree.write("larchfld.ini", old);
    ProfileFile file(ini);
    bool written = true;
    {
        // The old file has 11 bytes and the limit is 13. With only the first edit the content is
        // 12 bytes and would fit; with both it is 61.
        const FileSizeLimit limit(old.size() + 2);
        ASSERT_TRUE(limit.in_force());
        written = file.write_strings({{"", "a", "11"}, {"", "b", std::string(50, '2')}});
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(tree.read("larchfld.ini"), old);
    EXPECT_EQ(file.find("", "a"), "1");
}

TEST_F(ProfileFileTest, AnEditThatWouldBreakTheLinesRefusesTheWholeSave) {
    tree.write("larchfld.ini", "[]\na=1\n");
    ProfileFile file(ini);
    // The first edit is fine and stands before the bad one. It must not reach the file either, so
    // the edits cannot be written one after another as they are checked.
    EXPECT_FALSE(file.write_strings({{"", "a", "2"}, {"", "b", "x\ny"}}));
    EXPECT_EQ(tree.read("larchfld.ini"), "[]\na=1\n");
}

// ---- killed saves -------------------------------------------------------------

void age(const std::string& path, int seconds) {
    const timespec then[2] = {{time(nullptr) - seconds, 0}, {time(nullptr) - seconds, 0}};
    utimensat(AT_FDCWD, path.c_str(), then, 0);
}

TEST_F(ProfileFileTest, TempFilesOfKilledSavesAreRemovedAtTheNextSave) {
    // Gives the number of a process that has surely ended. The waitpid matters: until it is
    // reaped, an ended child still counts as an existing process.
    const pid_t dead = fork();
    if (dead == 0) _exit(0);
    ASSERT_GT(dead, 0);
    waitpid(dead, nullptr, 0);
    const std::string me = std::to_string(getpid());
    tree.write("larchfld.ini", "[]\nkey=1\n");
    // A temp name holds the saver's process number and two more numbers. The first file goes
    // because its process is gone, however new the file is. The second bears the number of this
    // live process and goes for its age of 120 seconds.
    const std::vector<std::string> stale = {".larchfld.ini." + std::to_string(dead) + "-1-2.tmp",
                                            ".larchfld.ini." + me + "-3-4.tmp"};
    // The first two belong to live processes and are new or 5 seconds old. The others lack the
    // full pattern of three numbers or belong to another settings file, and a clean-up that
    // removed them would delete files that are not its own.
    const std::vector<std::string> kept = {".larchfld.ini." + me + "-5-6.tmp",  // a save going on now
                                           ".larchfld.ini.1-7-8.tmp",           // a live process's
                                           ".larchfld.ini.x-1.tmp",
                                           ".larchfld.ini." + std::to_string(dead) + ".tmp",
                                           ".other.ini." + std::to_string(dead) + "-1-2.tmp",
                                           "notes.tmp"};
    for (const std::string& name : stale) tree.write(name, "[]\nkey=half");
    for (const std::string& name : kept) tree.write(name, "mine");
    // Set after the files are written, since writing would renew the time.
    age(tree.path(stale[1]), 120);
    age(tree.path(kept[1]), 5);

    ASSERT_TRUE(ProfileFile(ini).write_string("", "key", "2"));
    std::vector<std::string> expected = kept;
    expected.push_back("larchfld.ini");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names_in(tree.root()), expected);
}

TEST_F(ProfileFileTest, ASaveKilledAtAnyPointLeavesOneWholeSave) {
    // A child saves eleven keys over and over, each save with one value for
    // all of them; whenever it is killed, the file holds one save, whole.
    tree.write("larchfld.ini", "; mine\n[]\n");
    // A fixed seed gives the same delays in each run, though where in a save the kill lands still
    // depends on the scheduler.
    std::mt19937 random(11);
    for (int round = 0; round < 20; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // This loop has no end: the child leaves it only by the kill, and so never gets into
            // the rest of the test.
            for (int n = 0;; ++n) {
                std::vector<ProfileFile::Edit> edits;
                for (int k = 0; k < 11; ++k) edits.push_back({"", "key" + std::to_string(k), std::to_string(n)});
                ProfileFile(ini).write_strings(edits);
            }
        }
        // Between 2 and just under 22 milliseconds, enough to let the kill fall into different
        // steps of a save.
        std::this_thread::sleep_for(std::chrono::microseconds(2000 + random() % 20000));
        // SIGKILL cannot be caught, so the child runs no clean-up of its own; the kernel drops its
        // file lock with its last descriptor.
        kill(child, SIGKILL);
        // Reaping the child also makes its number free, by which the save after the loop can tell
        // that its temp files are left over.
        waitpid(child, nullptr, 0);
        const ProfileFile file(ini);
        // May be nullopt if the kill came before the first save was done. Then the other ten keys
        // must be missing too, which the same comparison covers.
        const auto first = file.find("", "key0");
        for (int k = 1; k < 11; ++k) ASSERT_EQ(file.find("", "key" + std::to_string(k)), first) << "round " << round;
    }
    // The next save clears what the killed ones left.
    ASSERT_TRUE(ProfileFile(ini).write_string("", "key0", "last"));
    EXPECT_EQ(names_in(tree.root()), std::vector<std::string>{"larchfld.ini"});
}

// ---- saves at the same time ---------------------------------------------------

TEST_F(ProfileFileTest, SavesOfSeveralInstancesAtOnceLoseNoKey) {
    tree.write("larchfld.ini", "[]\n");
    // Together 80 saves of 80 different keys. A save that wrote back only what it had loaded would
    // drop the keys added by others in between, so the file must be read again under the lock.
    constexpr int kWriters = 8, kRounds = 10;
    std::vector<std::thread> writers;
    std::atomic<int> failures = 0;
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([&, w] {
            for (int r = 0; r < kRounds; ++r) {
                ProfileFile file(ini);  // each an instance of its own, read before the others write
                if (!file.write_string("", "w" + std::to_string(w) + "r" + std::to_string(r), "1")) ++failures;
            }
        });
    for (std::thread& t : writers) t.join();
    EXPECT_EQ(failures, 0);
    const ProfileFile file(ini);
    for (int w = 0; w < kWriters; ++w)
        for (int r = 0; r < kRounds; ++r)
            EXPECT_EQ(file.find("", "w" + std::to_string(w) + "r" + std::to_string(r)), "1") << w << " " << r;
}

TEST_F(ProfileFileTest, ASaveWaitsForTheLockOfAnotherInstance) {
    tree.write("larchfld.ini", "[]\n");
    // An flock belongs to the open file and not to the process, so this descriptor shuts out the
    // saver's own open of the same file, even from a thread of this process.
    const int held = open(tree.path(kLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    std::atomic<bool> done = false;
    std::thread saver([&] {
        ProfileFile(ini).write_string("", "key", "1");
        done = true;
    });
    // Long enough for an unhindered save to finish, and well below the second after which a save
    // stops waiting and goes on without the lock.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(done) << "the save did not wait for the lock";
    EXPECT_EQ(tree.read("larchfld.ini"), "[]\n");
    // Closing the only descriptor of this open file releases the lock, and the saver can go on.
    close(held);
    saver.join();
    EXPECT_EQ(tree.read("larchfld.ini"), "[]\nkey=1\n");
}

// Globals, so that the hooks below can use them without capturing anything.
std::string g_foreign_path;
int g_foreign_writes;

TEST_F(ProfileFileTest, LinesAnotherProgramWritesDuringASaveAreKept) {
    tree.write("larchfld.ini", "[]\nkey=1\n");
    ProfileFile file(ini);
    g_foreign_path = ini;
    g_foreign_writes = 0;
    // Another program replaces the file after ours is written, just before
    // ours would take its place.
    ProfileFile::before_replace_hook = [](const std::string&) {
        // Only the first call plays the other program. The save then finds the file changed and
        // starts again, and its second attempt must be left undisturbed to get through; hence the
        // count of 2 below.
        if (g_foreign_writes++ > 0) return;
        const std::string temp = g_foreign_path + ".theirs";
        const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The old key with a new section. Had the save put its first content in place, [theirs]
        // would be gone; starting again, it applies key=2 to this text.
        const std::string text = "[]\nkey=1\n[theirs]\nadded=yes\n";
        if (write(fd, text.data(), text.size()) < 0) {
        }
        close(fd);
        rename(temp.c_str(), g_foreign_path.c_str());
    };
    const bool written = file.write_string("", "key", "2");
    ProfileFile::before_replace_hook = nullptr;
    ASSERT_TRUE(written);
    EXPECT_EQ(g_foreign_writes, 2) << "the save did not start again";
    EXPECT_EQ(tree.read("larchfld.ini"), "[]\nkey=2\n[theirs]\nadded=yes\n");
    EXPECT_EQ(names_in(tree.root()), std::vector<std::string>{"larchfld.ini"});
}

TEST_F(ProfileFileTest, LinesWrittenSinceTheFileWasReadAreKept) {
    tree.write("larchfld.ini", "[]\nkey=1\n");
    ProfileFile file(ini);
    // The instance still holds the text without this line. The save must edit the file as it is
    // now and not write out its loaded copy.
    tree.write("larchfld.ini", "[]\nkey=1\nother=3\n");
    ASSERT_TRUE(file.write_string("", "key", "2"));
    EXPECT_EQ(tree.read("larchfld.ini"), "[]\nkey=2\nother=3\n");
}

// A lock held by another program that never lets go: one close (two saves)
// waits for it once, at most a second, and both saves are made without it.
TEST_F(ProfileFileTest, ALockHeldElsewhereHoldsUpOneCloseOnceAndTheSavesAreMade) {
    tree.write("larchfld.ini", "[]\n");
    // The child sends a byte through this pipe once it has the lock; without that signal the saves
    // could run before the lock is taken.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        const int fd = open(tree.path(kLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(1);
        if (write(ready[1], "x", 1) != 1) _exit(1);
        for (;;) pause();
    }
    // With the parent's write end closed, the read below returns 0 if the child exits early. Left
    // open, it would keep the read waiting for ever.
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the holder did not take the lock";
    close(ready[0]);
    const bool first = ProfileFile(ini).write_string("", "key", "1");
    const bool second = ProfileFile(ini).write_string("", "key", "2");
    // The holder sleeps without end, so it is killed before any result is checked.
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    EXPECT_TRUE(first);
    EXPECT_TRUE(second);
    EXPECT_EQ(tree.read("larchfld.ini"), "[]\nkey=2\n");
}

TEST_F(ProfileFileTest, ALockFileThatIsALinkIsNeverOpened) {
    tree.write("larchfld.ini", "[]\n");
    tree.write("elsewhere", "precious\n");
    // Opening the lock name in the ordinary way would follow this link to "elsewhere". The save
    // must do without the lock in that case and still succeed.
    tree.symlink(kLockName, "elsewhere");
    ASSERT_EQ(mkfifo(tree.path("fifo").c_str(), 0644), 0);
    ASSERT_TRUE(ProfileFile(ini).write_string("", "key", "1"));
    EXPECT_EQ(tree.read("larchfld.ini"), "[]\nkey=1\n");
    EXPECT_EQ(tree.read("elsewhere"), "precious\n");
    EXPECT_TRUE(std::filesystem::is_symlink(tree.path(kLockName)));
    // Nor anything but a file: a FIFO in its place must not hang the save.
    std::filesystem::remove(tree.path(kLockName));
    std::filesystem::rename(tree.path("fifo"), tree.path(kLockName));
    ASSERT_TRUE(ProfileFile(ini).write_string("", "key", "2"));
    EXPECT_EQ(tree.read("larchfld.ini"), "[]\nkey=2\n");
}

// Another program rewrites the file as fast as it can, each time by a rename
// of its own; saves run all the while. Whatever the timing, every line it
// wrote is in the file at the end.
TEST_F(ProfileFileTest, AProgramRewritingTheFileAllTheTimeLosesNoLine) {
    // [theirs] is the last section, so the lines that the other program appends to the end of the
    // file belong to it.
    tree.write("larchfld.ini", "[]\nkey=0\n[theirs]\n");
    constexpr int kForeignWrites = 600;
    const pid_t foreign = fork();
    ASSERT_GE(foreign, 0);
    if (foreign == 0) {
        const std::string temp = tree.path("theirs.tmp");
        for (int n = 0; n < kForeignWrites; ++n) {
            // This program takes no lock, so its rename may well undo a save of "key" made since
            // it read the file. That is why only its own lines are counted at the end.
            const std::string text = tree.read("larchfld.ini") + "line" + std::to_string(n) + "=1\n";
            const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) _exit(1);
            close(fd);
            if (rename(temp.c_str(), ini.c_str()) != 0) _exit(1);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        _exit(0);
    }
    int status = 0;
    // With WNOHANG the call returns 0 as long as the child runs, so saves follow each other until
    // it ends; the last call reaps it and fills in status.
    for (int save = 1; waitpid(foreign, &status, WNOHANG) == 0; ++save)
        ProfileFile(ini).write_string("", "key", std::to_string(save));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const ProfileFile file(ini);
    int lost = 0;
    for (int n = 0; n < kForeignWrites; ++n)
        if (!file.find("theirs", "line" + std::to_string(n))) ++lost;
    EXPECT_EQ(lost, 0) << "of " << kForeignWrites;
}

// ---- owner --------------------------------------------------------------------

TEST_F(ProfileFileTest, RootsSaveKeepsTheFilesOwnerAndGroup) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can save another user's file";
    tree.write("larchfld.ini", "[]\nkey=1\n");
    // A new file made by root would belong to root. The save has to hand it the old file's owner,
    // group and mode, or the user would lose access to their own settings.
    ASSERT_EQ(chown(ini.c_str(), 4321, 8765), 0);
    ASSERT_EQ(chmod(ini.c_str(), 0640), 0);
    ASSERT_TRUE(ProfileFile(ini).write_string("", "key", "2"));
    struct stat st {};
    ASSERT_EQ(stat(ini.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 8765u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(tree.read("larchfld.ini"), "[]\nkey=2\n");
}

// ---- links --------------------------------------------------------------------

// Root saving with another user's configuration folder (sudo -E, su without
// "-") must not be led by that user's links into writing, as root, anywhere
// else. A link is followed only when it and what it names belong to the user
// saving; the save fails otherwise and nothing changes.
constexpr uid_t kOtherUser = 65534;

struct LinkCase {
    const char* what;
    bool folder_is_link;  // else the file is
    // The target is what the link names: the folder itself in the folder cases, the file in the
    // others.
    bool link_is_mine, target_is_mine;
    bool written;
};
void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.what; }

class ProfileLinkTest : public ProfileFileTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(ProfileLinkTest, IsFollowedOnlyWhenTheLinkAndItsTargetAreTheSaversOwn) {
    const LinkCase& c = GetParam();
    // The cases in which everything belongs to the saver need no change of owner and run for any
    // user.
    if ((!c.link_is_mine || !c.target_is_mine) && geteuid() != 0)
        GTEST_SKIP() << "only root can make a link another user owns";
    const std::string before = "[]\nkey=1\n";
    tree.write("target/larchfld.ini", before);
    std::string path = ini;
    // The same file is reached either through a linked folder or through a linked file name; from
    // here on, link is the one whose owner counts.
    const std::string link = c.folder_is_link ? tree.path("config") : ini;
    if (c.folder_is_link) {
        tree.symlink("config", "target");
        path = tree.path("config/larchfld.ini");
    } else {
        tree.symlink("larchfld.ini", "target/larchfld.ini");
    }
    const std::string target = c.folder_is_link ? tree.path("target") : tree.path("target/larchfld.ini");
    if (!c.link_is_mine) {
        // Changes the owner of the link itself; chown would follow it and change the target
        // instead.
        ASSERT_EQ(lchown(link.c_str(), kOtherUser, kOtherUser), 0);
    }
    if (!c.target_is_mine) {
        ASSERT_EQ(lchown(target.c_str(), kOtherUser, kOtherUser), 0);
    }

    EXPECT_EQ(ProfileFile(path).write_string("", "key", "2"), c.written);
    EXPECT_EQ(tree.read("target/larchfld.ini"), c.written ? "[]\nkey=2\n" : before);
    EXPECT_TRUE(std::filesystem::is_symlink(link)) << "the link was replaced";
    // A refused save must not have left a temp file in the folder the link leads to either.
    EXPECT_EQ(names_in(tree.path("target")), std::vector<std::string>{"larchfld.ini"});
}

INSTANTIATE_TEST_SUITE_P(
    Links, ProfileLinkTest,
    ::testing::Values(LinkCase{"my file link to my file", false, true, true, true},
                      LinkCase{"another user's file link to my file", false, false, true, false},
                      LinkCase{"my file link to another user's file", false, true, false, false},
                      LinkCase{"my folder link to my folder", true, true, true, true},
                      LinkCase{"another user's folder link to my folder", true, false, true, false},
                      LinkCase{"my folder link to another user's folder", true, true, false, false}),
    NameByWhat());

// An administrator's link (root's) is trusted by every user: an ordinary
// user's save goes through it to the user's own file.
TEST_F(ProfileFileTest, RootsLinkIsFollowedForAnOrdinaryUser) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can make a link for another user";
    // The other user needs search permission on this folder to reach the link and what lies behind
    // it, but gets no right to write here.
    ASSERT_EQ(chmod(tree.root().c_str(), 0755), 0);
    tree.write("home/larchfld.ini", "[]\nkey=1\n");
    // The folder goes to the user along with the file, since the new file has to be made beside
    // the target.
    ASSERT_EQ(chown(tree.path("home").c_str(), kOtherUser, kOtherUser), 0);
    ASSERT_EQ(chown(tree.path("home/larchfld.ini").c_str(), kOtherUser, kOtherUser), 0);
    tree.symlink("larchfld.ini", "home/larchfld.ini");  // root's
    // Giving up root cannot be taken back in the process that does it, so it is done in a child
    // and the tests after this one keep their rights.
    const pid_t user = fork();
    ASSERT_GE(user, 0);
    if (user == 0) {
        // The group goes first: once the user is changed, the process may no longer change its
        // group. Exit code 2 tells this failure from a refused save, which gives 1.
        if (setgid(kOtherUser) != 0 || setuid(kOtherUser) != 0) _exit(2);
        _exit(ProfileFile(ini).write_string("", "key", "2") ? 0 : 1);
    }
    int status = 0;
    waitpid(user, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(tree.read("home/larchfld.ini"), "[]\nkey=2\n");
    EXPECT_TRUE(std::filesystem::is_symlink(ini));
}

TEST_F(ProfileFileTest, MyLinkToNothingYetMakesTheFileWhereItPoints) {
    tree.dir("dotfiles");
    // The target does not exist, so stat fails just as for a missing file. The save has to look at
    // the link itself to learn where the new file belongs.
    tree.symlink("larchfld.ini", "dotfiles/larchfld.ini");
    ASSERT_TRUE(ProfileFile(ini).write_string("", "key", "1"));
    EXPECT_TRUE(std::filesystem::is_symlink(ini));
    EXPECT_EQ(tree.read("dotfiles/larchfld.ini"), "[]\nkey=1\n");
}

TEST_F(ProfileFileTest, AnotherUsersLinkToNothingIsNotReplacedNorFollowed) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can make a link another user owns";
    tree.dir("target");
    tree.symlink("larchfld.ini", "target/made-by-root.sh");
    ASSERT_EQ(lchown(ini.c_str(), kOtherUser, kOtherUser), 0);
    // The target is missing here too, and what sets this case apart is the link's owner. Taking
    // the name for free would replace the link, and following it would create a file of root's at
    // a place the other user chose.
    EXPECT_FALSE(ProfileFile(ini).write_string("", "key", "1"));
    EXPECT_TRUE(std::filesystem::is_symlink(ini));
    EXPECT_TRUE(names_in(tree.path("target")).empty());
}

// The same attack made while a save runs: the file becomes a link to a file
// of root's between the read and the replace. The place was a file, and no
// link found there later is followed, whoever made it.
TEST_F(ProfileFileTest, ALinkPutInPlaceDuringASaveIsNotWrittenThrough) {
    tree.write("larchfld.ini", "[]\nkey=1\n");
    tree.write("roots", "precious\n");
    g_foreign_path = ini;
    ProfileFile::before_replace_hook = [](const std::string& target) {
        std::filesystem::remove(target);
        // This link belongs to the saver, as does its target, so the rule of ownership alone would
        // let it be followed. The save has to remember that it found a plain file here when it
        // began.
        std::filesystem::create_symlink(std::filesystem::path(target).parent_path() / "roots", target);
    };
    const bool written = ProfileFile(ini).write_string("", "key", "2");
    // Cleared at once, as the hook would otherwise turn the file of any later save into a link.
    ProfileFile::before_replace_hook = nullptr;
    EXPECT_FALSE(written);
    EXPECT_EQ(tree.read("roots"), "precious\n");
    EXPECT_TRUE(std::filesystem::is_symlink(ini));
}

}  // namespace
