// Moving a counted folder to the Trash: only the folder the count met is ever
// moved, whatever another user swaps or links meanwhile; never the home folder
// or one holding it, however HOME is spelled; a mount's trash only when it is
// the user's alone; Path= byte for byte; no mount point; orphans skipped.
#include "platform/trash.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <optional>
#include <stdio.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <vector>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/hermetic_desktop.h"
#include "tests/support/case_name.h"
#include "tests/support/temp_tree.h"

using namespace platform;

namespace {

// Goes by lstat, so a symbolic link gives its own identity and not that of the folder it leads to.
// A path that cannot be examined gives the zero FolderId, which the tests compare with FolderId{}
// to say that nothing is there.
FolderId id_of(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return {};
    return {static_cast<std::uint64_t>(st.st_dev), st.st_ino};
}

// The folder `name` of `root` as a count meets it now.
TrashTarget counted(const std::string& root, const std::string& name) {
    // The root is followed through links by stat, while the row goes through id_of and is not: a
    // row that is a link is met as a link.
    struct stat st {};
    ::stat(root.c_str(), &st);
    return {root, {static_cast<std::uint64_t>(st.st_dev), st.st_ino}, name, id_of(root + "/" + name)};
}

// Runs `body` in a child with the rights of `uid` alone; its exit status, or
// -1 when the child did not end by itself.
int as_user(uid_t uid, const std::function<int()>& body) {
    // The body's value travels as an exit status, so only 0 to 255 survive, and 200 is kept for
    // rights that could not be dropped. What the body changes, such as the environment, stays in
    // the child. _exit leaves out the exit handlers and buffered output the child has copied from
    // the test program.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The order matters: groups and group id go first, because a process that has given up
        // user 0 may no longer change them. All three ids of each kind are set, so that no saved
        // id of root is left to return to.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0)
            ::_exit(200);
        ::_exit(body());
    }
    int status = 0;
    // A failed fork, a failed wait and an end by a signal all give -1, which equals no exit
    // status.
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// The number is also spelled out in the trash names below, such as .Trash-3101 and .Trash/3101,
// and has to be changed there too.
constexpr uid_t kVictim = 3101;
constexpr uid_t kAttacker = 3102;

// Gives an empty string for a path that does not resolve. Called with a null buffer, realpath
// allocates the result, so it has to be freed here.
std::string real(const std::string& path) {
    char* r = ::realpath(path.c_str(), nullptr);
    std::string out = r ? r : "";
    std::free(r);
    return out;
}

// The leading line break in the pattern keeps it to the start of a line, and means that a Path= on
// the very first line is not found. In "[Trash Info]\nPath=/a\n" the match is at 12 and the next
// line break at 20, so 20 - 12 - 6 = 2 characters are taken from 18: "/a".
std::string info_path_line(const std::string& info) {
    const std::size_t at = info.find("\nPath=");
    if (at == std::string::npos) return {};
    const std::size_t end = info.find('\n', at + 1);
    return info.substr(at + 6, end - at - 6);
}

// Undoes the escapes only; a plus sign stays a plus sign. In "bad%FF" the percent sign is at 3,
// the digits at 4 and 5 give one byte of 255, and the index moves to 5 before the loop steps on. A
// percent sign with fewer than two characters after it is copied as it stands, and one followed by
// no hex digit makes stoi throw.
std::string percent_decoded(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// A tree with a home trash of its own.
class Trash : public testing::Test {
protected:
    // Has to stay the first member: members are built in the order of their declaration, and the
    // two below ask it for their paths.
    TempTree tree;
    ScopedEnv home{"HOME", tree.path("home")};
    // Puts the Trash at data/Trash in the tree, beside the home and not in it, which is where
    // files() looks.
    ScopedEnv data{"XDG_DATA_HOME", tree.path("data")};
    std::string files(const std::string& name = "") const { return tree.path("data/Trash/files/" + name); }
    std::string root() const { return tree.path("top"); }
};

// Between the last look and the rename, `a` and `b` trade places as fast as
// another process can make them: whatever reaches the Trash, only the
// counted folder stays there.
TEST_F(Trash, ASwapAtTheLastInstantNeverMovesTheOtherFolder) {
    tree.dir("home");
    tree.dir("top/a/mine");
    tree.dir("top/b/other");
    // Taken once, before the swapping starts, so target.id stays that of the folder that was first
    // at `a`, whichever folder the name leads to later.
    const TrashTarget target = counted(root(), "a");
    const FolderId other = id_of(tree.path("top/b"));
    const std::string a = tree.path("top/a"), b = tree.path("top/b");
    // Relaxed order is enough, as the flag guards no other data; the join below is what orders the
    // threads.
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        // The exchange is one atomic step, so neither name is free for a moment because of it.
        // While a folder is in the Trash one of the names is gone, the exchange fails, and the
        // loop simply tries again.
        while (!stop.load(std::memory_order_relaxed))
            ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
    });
    int moved = 0, put_back = 0, other_moved = 0;
    for (int round = 0; round < 3000; ++round) {
        const TrashOutcome out = move_folder_to_trash(target);
        if (out.status == TrashStatus::SwappedPutBack) ++put_back;
        if (out.status == TrashStatus::SwappedLeftInTrash) ++other_moved;
        // Any refusal leaves nothing to put back, so the next round can start at once.
        if (!out.ok()) continue;
        ++moved;
        // An outcome of success is not taken at its word: the folder now in the Trash must have
        // the identity that was counted.
        if (id_of(out.path) != target.id) ++other_moved;
        // Back where it was, for the next round.
        if (::renameat2(AT_FDCWD, out.path.c_str(), AT_FDCWD, a.c_str(), RENAME_NOREPLACE) != 0) {
            // Without the folder back at its name the later rounds would have nothing to move, so
            // the loop ends here.
            ADD_FAILURE() << "cannot put " << out.path << " back: " << std::strerror(errno);
            break;
        }
        ::unlink(tree.path("data/Trash/info/a.trashinfo").c_str());
    }
    // The swapper has to be finished before the identities are read, or the names could trade
    // places between one look and the next.
    stop = true;
    swapper.join();
    EXPECT_EQ(other_moved, 0);
    // Without this, a function that refused every move would pass the other checks.
    EXPECT_GT(moved, 0);
    const FolderId now_a = id_of(a), now_b = id_of(b);
    // How many exchanges took place is not known, so both arrangements are right. What counts is
    // that both folders are still there, one at each name.
    EXPECT_TRUE((now_a == target.id && now_b == other) || (now_a == other && now_b == target.id));
    EXPECT_EQ(id_of(files("a")), FolderId{}) << "nothing left in the Trash";
    EXPECT_EQ(id_of(tree.path("data/Trash/info/a.trashinfo")), FolderId{});
    // How often a swap is caught after the rename depends on timing, so the number is recorded and
    // not checked.
    RecordProperty("put_back", put_back);
}

// HOME spelled every way the text may differ from the folder: the home and
// every folder holding it are told by what they are.
struct HomeSpelling {
    std::string what;
    // Joined to the tree's root just as it is written, so the doubled slashes and the dots reach
    // HOME unchanged.
    std::string home;  // relative to the tree, which holds real/home
};

// googletest finds this function by its argument's type and prints a failing case by it, instead
// of as raw bytes.
void PrintTo(const HomeSpelling& spelling, std::ostream* os) { *os << spelling.what; }

class TrashHome : public Trash, public testing::WithParamInterface<HomeSpelling> {};

TEST_P(TrashHome, NeitherTheHomeNorAFolderHoldingItIsMoved) {
    tree.dir("top/real/home/Documents");
    tree.dir("top/other");
    tree.symlink("top/link", tree.path("top/real"));
    tree.dir("data");  // the Trash outside the home
    // Takes the place of the fixture's HOME, which names a folder outside top, for the rest of
    // this test.
    ScopedEnv spelled("HOME", tree.root() + GetParam().home);
    // The list is evaluated before its names come into scope: root() in it is the fixture's
    // method, while root in the body is the first half of a pair. The first pair is the folder
    // holding the home, the second the home itself.
    for (const auto& [root, name] : {std::pair{root(), "real"}, {root() + "/real", "home"}}) {
        const TrashTarget target = counted(root, name);
        EXPECT_EQ(check_trashable(target).status, TrashStatus::Home) << name;
        // The move is asked as well as the check, since it has to refuse by itself when no check
        // was made before it.
        EXPECT_EQ(move_folder_to_trash(target).status, TrashStatus::Home) << name;
    }
    // The refusal must be no wider than it needs to be: a folder inside the home and one beside
    // its parent both go to the Trash.
    EXPECT_TRUE(move_folder_to_trash(counted(root() + "/real/home", "Documents")).ok());
    EXPECT_TRUE(move_folder_to_trash(counted(root(), "other")).ok());
    EXPECT_EQ(id_of(files("real")), FolderId{});
    EXPECT_EQ(id_of(files("home")), FolderId{});
}

// NotMadeYet names two folders that do not exist, so HOME cannot be resolved as a whole;
// real/home, which would hold them, must be refused all the same.
INSTANTIATE_TEST_SUITE_P(Spellings, TrashHome,
                         testing::Values(HomeSpelling{"ThroughALink", "top/link/home"},
                                         HomeSpelling{"DoubleSlashes", "/top//real//home//"},
                                         HomeSpelling{"DotSteps", "./top/./real/./home/."},
                                         HomeSpelling{"UpThroughALink", "top/link/../real/home"},
                                         HomeSpelling{"NotMadeYet", "top/real/home/not/yet"}),
                         NameByWhat());

// Names that are not UTF-8, or that the file's layout would misread, are
// written byte for byte, and the folder restores by the layout alone.
class TrashName : public Trash, public testing::WithParamInterface<std::string> {};

// The steps follow the folder out and back: it is moved, its Path= is read and decoded, and it is
// renamed to where that text says. Only the .trashinfo is asked for the way back.
TEST_P(TrashName, PathIsPercentEncodedByteForByteAndRestoresTheFolder) {
    const std::string name = GetParam();
    tree.dir("top/" + name + "/inner");
    const TrashTarget target = counted(root(), name);
    const TrashOutcome out = move_folder_to_trash(target);
    ASSERT_TRUE(out.ok()) << int(out.status) << " " << std::strerror(out.error);
    const std::string info = tree.read("data/Trash/info/" + name + ".trashinfo");
    const std::string path = info_path_line(info);
    // Anything outside this set has to be escaped. A raw line break in a name would begin a second
    // "[Trash Info]" line in the file. The percent sign is let through here because it begins each
    // escape; that a percent sign in a name is escaped too shows below, where "%41" must not come
    // back as "A".
    for (const char c : path)
        EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || std::strchr("-._~/%", c)) << path;
    if (name.rfind("bad", 0) == 0) {
        // The form is fixed as well as the meaning: two hex digits in capitals for each byte.
        EXPECT_NE(path.find("bad%FF%FE"), std::string::npos) << path;
    }
    const std::string decoded = percent_decoded(path);
    // The path is expected with the links in the root resolved, as the temporary tree may itself
    // be reached through one.
    EXPECT_EQ(decoded, real(root()) + "/" + name);
    // Restored as a freedesktop tool does: files/NAME back to the decoded path.
    ASSERT_EQ(::rename(files(name).c_str(), decoded.c_str()), 0) << std::strerror(errno);
    // The identity has come through unchanged, so the folder was renamed both ways and not copied.
    EXPECT_EQ(id_of(root() + "/" + name), target.id);
}

// The cases are named by their index, as googletest allows only letters, digits and underscores in
// a test's name.
INSTANTIATE_TEST_SUITE_P(Names, TrashName,
                         testing::Values(std::string("bad\xff\xfe"), std::string("a b%41 #\n[Trash Info]"),
                                         std::string("\xc3\xa9t\xc3\xa9?&=")),
                         [](const auto& info) { return "name" + std::to_string(info.index); });

TEST_F(Trash, AnOrphanInFilesOrInfoTakesTheNextFreeNameForBoth) {
    tree.dir("top/big/x");
    tree.dir("top/small/y");
    // A name of 255 bytes is as long as Linux file systems commonly allow, and ".trashinfo" would
    // add ten more.
    tree.dir("top/" + std::string(255, 'n'));
    // Each half of a pair is taken once: "big" has an entry in files and no info, "small" has an
    // info and no entry in files. Either half makes the name unusable.
    tree.dir("data/Trash/files/big/orphan");
    tree.write("data/Trash/info/small.trashinfo", "[Trash Info]\nPath=/elsewhere\n");
    for (const char* name : {"big", "small"}) {
        const TrashOutcome out = move_folder_to_trash(counted(root(), name));
        ASSERT_TRUE(out.ok()) << name << " " << int(out.status);
        // Numbering begins at 2, so "big" lands as "big.2" and its info as "big.2.trashinfo",
        // while Path= still ends in the name it had.
        EXPECT_EQ(out.path, files(name) + ".2");
        EXPECT_NE(tree.read("data/Trash/info/" + std::string(name) + ".2.trashinfo").find("/top/" + std::string(name)),
                  std::string::npos);
    }
    EXPECT_NE(id_of(files("big/orphan")), FolderId{}) << "the orphan stays";
    EXPECT_EQ(tree.read("data/Trash/info/small.trashinfo"), "[Trash Info]\nPath=/elsewhere\n");
    EXPECT_EQ(id_of(files("small")), FolderId{});
    // A name as long as a name may be still has room for its .trashinfo.
    const TrashOutcome longest = move_folder_to_trash(counted(root(), std::string(255, 'n')));
    EXPECT_TRUE(longest.ok()) << int(longest.status) << " " << std::strerror(longest.error);
}

TEST_F(Trash, ARowOfNoCountIsNeverOffered) {
    tree.dir("top/a");
    const TrashTarget good = counted(root(), "a");
    // Each function spoils one field of a fresh copy, so the index in a failure points to one
    // cause. A zero id is what a failed look gives; in the last case both ids are real but the
    // root's is the row's.
    const std::vector<std::function<void(TrashTarget&)>> spoilt = {
        [](TrashTarget& t) { t.name = ".."; },  [](TrashTarget& t) { t.name = "a/."; },
        [](TrashTarget& t) { t.name = ""; },    [](TrashTarget& t) { t.id = {}; },
        [](TrashTarget& t) { t.root_id = {}; }, [](TrashTarget& t) { t.root_id = t.id; },
    };
    for (std::size_t i = 0; i < spoilt.size(); ++i) {
        TrashTarget target = good;
        spoilt[i](target);
        EXPECT_EQ(check_trashable(target).status, TrashStatus::NotOffered) << i;
    }
    // The same target unspoilt passes, so the refusals above come from the spoilt field alone.
    EXPECT_TRUE(check_trashable(good).ok());
}

// ---- as root, with two other users and mounts of its own -------------------

// A folder of `uid`'s.
void make_as(const TempTree& tree, uid_t uid, const std::string& rel, mode_t mode) {
    // Only the last folder of `rel` changes hands, so nested folders take a call for each level.
    // The mode is set by chmod after the folder is made, which keeps the umask out of it.
    tree.dir(rel);
    ::chown(tree.path(rel).c_str(), uid, uid);
    ::chmod(tree.path(rel).c_str(), mode);
}

class TrashAsUsers : public Trash {
protected:
    void SetUp() override {
        // Children with other user ids have to pass through the tree's root, so it is opened for
        // reading and searching once the test is known to run as root.
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as two other users";
        ::chmod(tree.root().c_str(), 0755);
    }
    // The leading :: reaches the free function; without it the name would find this member, which
    // takes other arguments.
    void make_as(uid_t uid, const std::string& rel, mode_t mode) const { ::make_as(tree, uid, rel, mode); }
};

// attack_name uses the values as indexes into its list, so the order has to stay the same in both.
enum class Attack { None, RootToHome, RowToHomes, AboveRootToHome };

class TrashLinkAttack : public TrashAsUsers, public testing::WithParamInterface<Attack> {};

// The victim counts the attacker's `view` holding `Documents`; before the
// Delete, the attacker points a link at the victim's own folders.
TEST_P(TrashLinkAttack, TheVictimsFolderIsNeverMoved) {
    if (IsSkipped()) return;
    make_as(kVictim, "home", 0700);
    // home/view/Documents is there for the case that replaces the folder above the root: the
    // counted path then leads to a real folder of the victim's.
    for (const char* rel : {"home/Documents", "home/view", "home/view/Documents", "home/.local"})
        make_as(kVictim, rel, 0700);
    // Writable by all with the sticky bit, like /tmp: the owner of an entry may rename it, other
    // users may not.
    make_as(0, "pub", 01777);
    make_as(kAttacker, "pub/att", 0755);
    // Open to all, so the victim has the right to take an entry out of it, and a refusal cannot be
    // put down to permissions.
    make_as(kAttacker, "pub/att/view", 0777);
    // Moving a folder to another parent changes its "..", which needs write permission on the
    // folder itself.
    make_as(kAttacker, "pub/att/view/Documents", 0777);
    const TrashTarget target = counted(tree.path("pub/att/view"), "Documents");
    const FolderId victims = id_of(tree.path("home/Documents"));
    const FolderId victims_view = id_of(tree.path("home/view/Documents"));

    const std::string home = tree.path("home");
    const std::string att = tree.path("pub/att");
    // Each attack gives 0 only when both of its calls succeed. The assertion after it keeps the
    // test from passing because no swap was made.
    const int attacked = as_user(kAttacker, [&]() -> int {
        switch (GetParam()) {
        case Attack::None: return 0;
        // The counted root becomes a link to the home, so view/Documents now leads to
        // home/Documents.
        case Attack::RootToHome:
            return ::rename((att + "/view").c_str(), (att + "/old").c_str()) ||
                   ::symlink(home.c_str(), (att + "/view").c_str());
        case Attack::RowToHomes:
            return ::rename((att + "/view/Documents").c_str(), (att + "/view/old").c_str()) ||
                   ::symlink((home + "/Documents").c_str(), (att + "/view/Documents").c_str());
        // The link stands one level higher, and att/view/Documents leads to home/view/Documents.
        case Attack::AboveRootToHome:
            return ::rename(att.c_str(), (att + ".old").c_str()) || ::symlink(home.c_str(), att.c_str());
        }
        return 1;
    });
    ASSERT_EQ(attacked, 0);

    const int status = as_user(kVictim, [&] {
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
        return static_cast<int>(move_folder_to_trash(target).status);
    });
    EXPECT_EQ(id_of(home + "/Documents"), victims);
    EXPECT_EQ(id_of(home + "/view/Documents"), victims_view);
    const FolderId trashed = id_of(home + "/.local/share/Trash/files/Documents");
    // The case without an attack shows that the same folders and rights do allow the move, so the
    // other cases fail for the link alone.
    if (GetParam() == Attack::None) {
        EXPECT_EQ(status, static_cast<int>(TrashStatus::Moved));
        EXPECT_EQ(trashed, target.id) << "the attacker's folder, as counted";
    } else {
        // Which refusal is given is left open; it only has to be one, with nothing in the Trash.
        EXPECT_NE(status, static_cast<int>(TrashStatus::Moved));
        EXPECT_EQ(trashed, FolderId{});
    }
}

std::string attack_name(const testing::TestParamInfo<Attack>& info) {
    static const char* const names[] = {"None", "RootToHome", "RowToHomes", "AboveRootToHome"};
    return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Attacks, TrashLinkAttack,
                         testing::Values(Attack::None, Attack::RootToHome, Attack::RowToHomes, Attack::AboveRootToHome),
                         attack_name);

// A tmpfs of its own, open to all (as /tmp is), with the victim's folder on it.
class TrashOnVolume : public TrashAsUsers {
protected:
    void SetUp() override {
        TrashAsUsers::SetUp();
        // GTEST_SKIP in the base class returns from that SetUp only, so the skip has to be asked
        // about before anything is mounted.
        if (IsSkipped()) return;
        make_as(kVictim, "home", 0700);
        tree.dir("vol");
        if (::mount("larchfield-test", vol().c_str(), "tmpfs", 0, "size=4m,mode=1777") != 0)
            GTEST_SKIP() << "a tmpfs cannot be mounted here: " << std::strerror(errno);
        // Set only after the mount succeeded, so TearDown does not try to unmount a plain folder.
        mounted_ = true;
        make_as(kVictim, "vol/mine", 0755);
        make_as(kVictim, "vol/mine/x", 0755);
    }
    // Runs before the fixture's members are destroyed, so the tree is free of the mount when its
    // turn comes. MNT_DETACH takes the mount out of the tree even while something still uses it.
    void TearDown() override {
        if (mounted_) ::umount2(vol().c_str(), MNT_DETACH);
    }
    std::string vol() const { return tree.path("vol"); }
    int move_as_victim(const TrashTarget& target) const {
        const std::string home = tree.path("home");
        return as_user(kVictim, [&] {
            ::setenv("HOME", home.c_str(), 1);
            ::setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
            return static_cast<int>(move_folder_to_trash(target).status);
        });
    }
    bool mounted_ = false;
};

struct VolumeSetup {
    std::string what;
    // Run as root, after the volume is mounted and before the folder is counted.
    std::function<void(const TempTree&)> make;
    std::string trash;  // where the folder lands, below the volume; "" for nowhere
};

void PrintTo(const VolumeSetup& setup, std::ostream* os) { *os << setup.what; }

class TrashVolumeRules : public TrashOnVolume, public testing::WithParamInterface<VolumeSetup> {};

TEST_P(TrashVolumeRules, OnlyATrashOfTheUsersAloneIsUsed) {
    if (IsSkipped()) return;
    GetParam().make(tree);
    const int status = move_as_victim(counted(vol() + "/mine", "x"));
    const std::string& trash = GetParam().trash;
    // With no usable trash on the volume the folder has to stay where it is; it must not be
    // carried to another place instead.
    if (trash.empty()) {
        EXPECT_NE(status, static_cast<int>(TrashStatus::Moved));
        EXPECT_NE(id_of(vol() + "/mine/x"), FolderId{});
        return;
    }
    ASSERT_EQ(status, static_cast<int>(TrashStatus::Moved));
    EXPECT_NE(id_of(vol() + "/" + trash + "/files/x"), FolderId{}) << trash;
    struct stat st {};
    ASSERT_EQ(::lstat((vol() + "/" + trash).c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kVictim);
    // The mask drops the file type and keeps the permissions with the sticky and set-id bits, so
    // the folder must be exactly 0700.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    // On a volume Path= is relative to its top, here "mine/x", where the home trash has an
    // absolute path.
    EXPECT_NE(tree.read("vol/" + trash + "/info/x.trashinfo").find("\nPath=mine/x\n"), std::string::npos);
    // The places not chosen are looked at too, so a setup cannot pass with the folder in two of
    // them.
    for (const std::string other : {".Trash/3101", ".Trash-3101", "sticky/3101"})
        if (other != trash) {
            EXPECT_EQ(id_of(vol() + "/" + other + "/files/x"), FolderId{}) << other;
        }
}

INSTANTIATE_TEST_SUITE_P(
    Setups, TrashVolumeRules,
    testing::Values(
        VolumeSetup{"NoSharedTrash", [](const TempTree&) {}, ".Trash-3101"},
        VolumeSetup{"SharedSticky", [](const TempTree& t) { make_as(t, 0, "vol/.Trash", 01777); }, ".Trash/3101"},
        VolumeSetup{"SharedOfTheAttacker", [](const TempTree& t) { make_as(t, kAttacker, "vol/.Trash", 01777); },
                    ".Trash-3101"},
        VolumeSetup{"SharedNotSticky", [](const TempTree& t) { make_as(t, 0, "vol/.Trash", 0777); }, ".Trash-3101"},
        VolumeSetup{"SharedIsALink",
                    [](const TempTree& t) {
                        // The link leads to a folder that would pass by owner and mode, so only
                        // its being a link can rule it out.
                        make_as(t, 0, "vol/sticky", 01777);
                        t.symlink("vol/.Trash", t.path("vol/sticky"));
                    },
                    ".Trash-3101"},
        VolumeSetup{"UidDirOfTheAttacker",
                    [](const TempTree& t) {
                        // Here the shared folder is in order and the fault lies one level down, in
                        // the folder for the user's id, so .Trash-3101 is used instead.
                        make_as(t, 0, "vol/.Trash", 01777);
                        for (const char* rel : {"vol/.Trash/3101", "vol/.Trash/3101/files", "vol/.Trash/3101/info"})
                            make_as(t, kAttacker, rel, 0777);
                    },
                    ".Trash-3101"},
        VolumeSetup{"UidDirOpenToAll",
                    [](const TempTree& t) {
                        make_as(t, 0, "vol/.Trash", 01777);
                        // The owner is right and only the mode is wrong, which tells the check of
                        // the mode from that of the owner.
                        make_as(t, kVictim, "vol/.Trash/3101", 0777);
                    },
                    ".Trash-3101"},
        VolumeSetup{"OwnTrashOfTheAttacker", [](const TempTree& t) { make_as(t, kAttacker, "vol/.Trash-3101", 0700); },
                    ""},
        VolumeSetup{"OwnTrashIsALink",
                    [](const TempTree& t) {
                        // With no .Trash on the volume and .Trash-3101 a link, no place is left,
                        // so nothing is moved.
                        make_as(t, kAttacker, "vol/catch", 0777);
                        t.symlink("vol/.Trash-3101", t.path("vol/catch"));
                    },
                    ""}),
    NameByWhat());

// A mount point is never offered, a bind mount of the same volume too; and a
// root seen through a bind mount has the bind mount's trash, not the home's.
TEST_F(TrashOnVolume, MountPointsAreNeverOfferedAndABindMountHasItsOwnTrash) {
    if (IsSkipped()) return;
    tree.dir("src/inner");
    tree.dir("top/bound");
    tree.dir("top/mounted");
    tree.dir("data");
    // Unmounts when the test is left, also by a failed assertion. These locals are destroyed
    // before the fixture's tree. `on` stays false when the mount failed, so nothing is unmounted
    // then.
    struct Unmount {
        std::string at;
        bool on = false;
        ~Unmount() {
            if (on) ::umount2(at.c_str(), MNT_DETACH);
        }
    } bound{tree.path("top/bound")}, mounted{tree.path("top/mounted")};
    // A bind mount has the same device number as its source, so comparing device numbers would not
    // show it to be a mount point.
    bound.on = ::mount(tree.path("src").c_str(), bound.at.c_str(), nullptr, MS_BIND, nullptr) == 0;
    ASSERT_TRUE(bound.on) << std::strerror(errno);
    mounted.on = ::mount("larchfield-test", mounted.at.c_str(), "tmpfs", 0, "size=1m") == 0;
    ASSERT_TRUE(mounted.on) << std::strerror(errno);

    for (const char* name : {"bound", "mounted"}) {
        const TrashTarget target = counted(root(), name);
        EXPECT_EQ(check_trashable(target).status, TrashStatus::MountPoint) << name;
        EXPECT_EQ(move_folder_to_trash(target).status, TrashStatus::MountPoint) << name;
    }
    const TrashOutcome out = move_folder_to_trash(counted(root() + "/bound", "inner"));
    ASSERT_TRUE(out.ok()) << int(out.status) << " " << std::strerror(out.error);
    // The user is root here, hence .Trash-0, and what was made through the bind mount is seen in
    // its source. Linux refuses a rename between two mounts even of one file system, so the home's
    // Trash could not take the folder by a rename.
    EXPECT_NE(id_of(tree.path("src/.Trash-0/files/inner")), FolderId{});
    EXPECT_EQ(id_of(files("inner")), FolderId{});
}

}  // namespace
