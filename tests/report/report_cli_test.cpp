// larchfield-report as a script sees it: exit statuses, stdout and stderr.
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <map>
#include <memory>
#include <regex>
#include <set>

#include <gtest/gtest.h>

#include "analysis/usage_analysis.h"
#include "analysis/usage_run.h"
#include "report/report_format.h"
#include "report/report_host.h"
#include "tests/support/failing_examination.h"
#include "tests/support/permission_checks.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_tree.h"

using namespace analysis;
using namespace report;

namespace {

ProgramResult run_report(std::vector<std::string> args, const std::string& cwd = "") {
    args.insert(args.begin(), LARCH_REPORT_BINARY);
    ProgramRun run;
    run.argv = std::move(args);
    run.cwd = cwd;
    return run_program(run);
}

// The json rows by name; the parent row, whatever a subdirectory is called, as "(parent)".
struct JsonRow {
    std::int64_t kb, bytes, files;
    bool parent;
    // Compares the parent mark too, so a subdirectory with the parent row's numbers is not taken
    // for it.
    bool operator==(const JsonRow&) const = default;
};
// Lets googletest print the rows of two maps that differ as text.
std::ostream& operator<<(std::ostream& os, const JsonRow& r) {
    return os << "{kb " << r.kb << ", bytes " << r.bytes << ", files " << r.files << (r.parent ? ", parent" : "")
              << "}";
}
// Names here are plain, so a pattern of the writer's own form reads them.
std::map<std::string, JsonRow> json_rows(const std::string& json) {
    std::map<std::string, JsonRow> rows;
    // The closing brace must follow the problems or the parent mark, so a row with a further
    // field, such as "other_file_system", is passed over. The total has no name and does not match
    // either.
    static const std::regex row(
        R"re(\{"name": "([^"]*)", "kb": (\d+), "bytes": (\d+), "files": (\d+), "problems": \d+(, "parent": true)?\})re");
    // Group 5 is the parent mark. The key comes from it and not from the name, so a subdirectory
    // called " <..Parent..>" keeps a row of its own.
    for (auto it = std::sregex_iterator(json.begin(), json.end(), row); it != std::sregex_iterator(); ++it)
        rows[(*it)[5].matched ? "(parent)" : (*it)[1].str()] = {std::stoll((*it)[2]), std::stoll((*it)[3]),
                                                                std::stoll((*it)[4]), (*it)[5].matched};
    return rows;
}
JsonRow json_total(const std::string& json) {
    static const std::regex total(R"re("total": \{"kb": (\d+), "bytes": (\d+), "files": (\d+), "problems": \d+\})re");
    std::smatch m;
    // No report gives -1, so a missing total shows up as a failed comparison and not as an
    // exception.
    if (!std::regex_search(json, m, total)) return {-1, -1, -1, false};
    return {std::stoll(m[1]), std::stoll(m[2]), std::stoll(m[3]), false};
}

}  // namespace

TEST(ReportCli, CountsATreeAndSortsAsAsked) {
    TempTree t;
    t.file("small/f", 1024);
    t.file("big/f", 4096);
    t.file("own", 2048);
    // The long and the short spelling have to give the same report.
    for (const char* descending : {"--descending", "-r"}) {
        const ProgramResult csv = run_report({"--sort", "size", descending, "--format", "csv", "."}, t.root());
        EXPECT_EQ(csv.status, 0) << csv.err;
        // The total stays on top and takes no part in the sort; the parent row does, and stands
        // between the 4 KB and the 1 KB row. 1024 + 4096 + 2048 = 7168 bytes are 7 KB.
        EXPECT_EQ(csv.out,
                  "Sub-Dir,Space Used (KB),Num of Files,bytes\n"
                  "Total of all Dirs,7 KB,3,7168\n"
                  "big,4 KB,1,4096\n"
                  " <..Parent..>,2 KB,1,2048\n"
                  "small,1 KB,1,1024\n");
        EXPECT_EQ(csv.err, "");
    }
    const ProgramResult json = run_report({"--format", "json", "."}, t.root());
    EXPECT_NE(json.out.find("\"root\": \"" + t.root() + "\""), std::string::npos) << json.out;
    // With no DIRECTORY the working directory is counted, the same way.
    EXPECT_EQ(run_report({"--format", "json"}, t.root()).out, json.out);
}

TEST(ReportCli, HumanReadableTableAgreesWithDu) {
    TempTree t;
    t.file("a/f", 1536);
    t.file("b/f", 11010048);
    const ProgramResult r = run_report({"-h", "--sort", "size", t.root()});
    EXPECT_EQ(r.status, 0) << r.err;
    // Sizes are rounded up, with one decimal below 10 and none from there on: 1536 bytes are
    // exactly 1.5K, 11010048 are 10.5M and shown as 11M. The parent row has no files and comes
    // first, as the sort is ascending here.
    EXPECT_EQ(r.out,
              "Sub-Dir            Space Used  Num of Files\n"
              "Total of all Dirs         11M             2\n"
              " <..Parent..>               0             0\n"
              "a                        1.5K             1\n"
              "b                         11M             1\n");
}

// -h shows bytes below 1 KB, and sorted by size the rows go by them, not by
// their equal KB; without -h the KB order stays.
TEST(ReportCli, HumanReadableSortBySizeFollowsTheBytesShown) {
    TempTree t;
    t.file("four/f", 4);
    t.file("none/f", 0);
    t.file("five/f", 5);
    t.file("most/f", 241);
    t.file("kb/f", 2048);
    const ProgramResult r = run_report({"-h", "--sort", "size", "-r", t.root()});
    EXPECT_EQ(r.status, 0) << r.err;
    // The sum is 4 + 0 + 5 + 241 + 2048 = 2298 bytes, or 2.24K, rounded up to 2.3K. The parent row
    // and "none" are equal at 0 bytes, and the parent row, found first, stays ahead.
    EXPECT_EQ(r.out,
              "Sub-Dir            Space Used  Num of Files\n"
              "Total of all Dirs        2.3K             5\n"
              "kb                       2.0K             1\n"
              "most                      241             1\n"
              "five                        5             1\n"
              "four                        4             1\n"
              " <..Parent..>               0             0\n"
              "none                        0             1\n");
    // Without -h the rows of 0 KB are equal, and stay in the order found.
    const ProgramResult kb = run_report({"--sort", "size", "-r", "--format", "csv", t.root()});
    // rfind with position 0 can match only at the start, so this compares the beginning of the
    // output. The rows after the parent row are in the order the directory lists them, which is
    // not fixed.
    EXPECT_EQ(kb.out.rfind("Sub-Dir,Space Used (KB),Num of Files,bytes\n"
                           "Total of all Dirs,2 KB,5,2298\n"
                           "kb,2 KB,1,2048\n"
                           " <..Parent..>,0 KB,0,0\n",
                           0),
              0u)
        << kb.out;
}

// An entry the file system cannot examine (EIO from statx, as a failing disk
// gives) is named as one, not as a directory that could not be read.
TEST(ReportCli, AnEntryThatCannotBeExaminedIsNamedAsSuch) {
    TempTree t;
    t.file("a/f", 5000);
    // An open file without a name, closed by the pointer. The child inherits its descriptor and
    // writes its errors there.
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> err_file(std::tmpfile(), &std::fclose);
    ASSERT_NE(err_file, nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        // The report itself is thrown away; only stderr is of interest. 76, 77 and 78 tell apart a
        // failed redirection, a filter that was refused and a failed exec.
        if (null < 0 || dup2(null, STDOUT_FILENO) < 0 || dup2(fileno(err_file.get()), STDERR_FILENO) < 0) _exit(76);
        // Comes last before the exec: the filter stays in force in the program that execl starts,
        // and whatever this child did after it would meet the errors too.
        if (!fail_file_examination(EIO)) _exit(77);
        execl(LARCH_REPORT_BINARY, LARCH_REPORT_BINARY, "--quiet", t.root().c_str(), static_cast<char*>(nullptr));
        _exit(78);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // Has to come before the check of the status, or a system that refuses the filter would count
    // as a failure.
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no seccomp filter here";
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::string err(4096, '\0');
    // Parent and child share one file position, which stands at the end of what the child wrote.
    std::rewind(err_file.get());
    err.resize(std::fread(err.data(), 1, err.size(), err_file.get()));
    // The whole of stderr is compared, so a second line, or one that speaks of a directory, fails.
    EXPECT_EQ(err, "larchfield-report: cannot examine '" + t.path("a/f") + "': Input/output error\n");
}

struct BadDirCase {
    std::string make;  // what to put at the path
    std::string reason;
};
class ReportCliBadDirectory : public testing::TestWithParam<BadDirCase> {};

TEST_P(ReportCliBadDirectory, SaysWhyOnOneLineAndExitsOne) {
    TempTree t;
    // Any other word leaves the path empty, which is the case of a directory that does not exist.
    if (GetParam().make == "file") t.file("x", 1);
    const ProgramResult r = run_report({t.path("x")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "larchfield-report: cannot read directory '" + t.path("x") + "': " + GetParam().reason + "\n");
}

INSTANTIATE_TEST_SUITE_P(Kinds, ReportCliBadDirectory,
                         testing::Values(BadDirCase{"nothing", "No such file or directory"},
                                         BadDirCase{"file", "Not a directory"}));

TEST(ReportCli, ARemovedWorkingDirectoryCannotBeRead) {
    TempTree t;
    t.dir("gone");
    // The open descriptor keeps the directory alive after rmdir has taken its name away, so the
    // program can still be started in it.
    const int fd = open(t.path("gone").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(rmdir(t.path("gone").c_str()), 0);
    // With "." and with no operand the same directory is meant, and the message has to name it '.'
    // in both cases.
    for (const std::vector<std::string>& operand : {std::vector<std::string>{"."}, std::vector<std::string>{}}) {
        std::vector<std::string> argv = {LARCH_REPORT_BINARY};
        argv.insert(argv.end(), operand.begin(), operand.end());
        ProgramRun run;
        run.argv = argv;
        run.cwd_fd = fd;
        const ProgramResult r = run_program(run);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "larchfield-report: cannot read directory '.': No such file or directory\n");
    }
    close(fd);
}

struct LinkCase {
    std::string operand;
    // Ends in a slash because the report writes its root that way.
    std::string root;  // relative to the tree
    std::string row;   // a subdirectory row the root has
};
class ReportCliRoot : public testing::TestWithParam<LinkCase> {};

// The kernel resolves the operand: "lnk/.." is the parent of the link's target.
TEST_P(ReportCliRoot, IsTheDirectoryTheKernelMeans) {
    TempTree t;
    t.file("a/b/c/f", 10);
    t.file("a/other/f", 20);
    t.symlink("lnk", t.path("a/b"));
    t.symlink("rel", "a/b/c");
    // "lnk" leads to a/b, so "lnk/.." is a/, where taking ".." off the text alone would give the
    // top of the tree. "rel/../.." goes from a/b/c by way of a/b to a/.
    const ProgramResult r = run_report({"--format", "json", GetParam().operand}, t.root());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\"root\": \"" + t.path(GetParam().root) + "\""), std::string::npos) << r.out;
    // The name in "root" could be right while another directory was counted, so a row that tells
    // the directory from its neighbours is looked for too.
    EXPECT_EQ(json_rows(r.out).count(GetParam().row), 1u) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Operands, ReportCliRoot,
                         testing::Values(LinkCase{"lnk/..", "a/", "other"}, LinkCase{"lnk", "a/b/", "c"},
                                         LinkCase{"rel/../..", "a/", "other"}, LinkCase{"a/./b/../", "a/", "b"}));

struct UsageCase {
    std::vector<std::string> args;
};
// The arguments are escaped before printing, so a failing case does not send its control sequences
// to the terminal of whoever runs the tests.
void PrintTo(const UsageCase& c, std::ostream* os) {
    for (const auto& a : c.args) *os << '\'' << terminal_text(a) << "' ";
}
class ReportCliUsage : public testing::TestWithParam<UsageCase> {};

// As du does: one line of what is wrong, one of where to read more.
TEST_P(ReportCliUsage, SaysWhatIsWrongOnStderrAndExitsTwo) {
    TempTree t;
    const ProgramResult r = run_report(GetParam().args, t.root());
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    // Neither line may hold a raw line break, so an argument such as "b\nc" copied unescaped into
    // the message would make a third line and break the match.
    static const std::regex two_lines(
        "larchfield-report: [^\n]+\nTry 'larchfield-report --help' for more information\\.\n");
    EXPECT_TRUE(std::regex_match(r.err, two_lines)) << r.err;
    // An argument's line break or control sequence reaches the terminal escaped.
    EXPECT_EQ(r.err.find_first_of(std::string("\x1b\r\t\a\0", 5)), std::string::npos) << r.err;
}

// The cases cover values out of range, options without their value, a value given to an option
// that takes none, and options that do not go together. No s.json is made in the tree, yet those
// cases must end with 2 like the others.
INSTANTIATE_TEST_SUITE_P(Args, ReportCliUsage,
                         testing::Values(UsageCase{{"a", "b"}}, UsageCase{{""}}, UsageCase{{"--sort", "age", "."}},
                                         UsageCase{{"--colour", "."}}, UsageCase{{"-xz"}},
                                         UsageCase{{"--threads", "0"}}, UsageCase{{"--format"}},
                                         UsageCase{{"--quiet=1"}}, UsageCase{{"a", "b\nc"}},
                                         UsageCase{{"--sort", "size\n", "."}}, UsageCase{{"--format=\x1b[2J"}},
                                         UsageCase{{"--threads", "1\r\t2"}}, UsageCase{{"--\x1b]0;x\a"}},
                                         UsageCase{{"-\n"}}, UsageCase{{"--import", "s.json", "--threads", "2"}},
                                         UsageCase{{"--export", "-", "--import", "s.json"}},
                                         UsageCase{{"--export", "-", "--format", "csv", "."}}, UsageCase{{"--import="}},
                                         UsageCase{{"--import", "s.json", "a", "b"}}));

TEST(ReportCli, HelpAndVersionGoToStdout) {
    const ProgramResult help = run_report({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("\\udcNN"), std::string::npos) << "the help states the json escape";
    for (const char* option : {"--one-file-system", "--sort", "--descending", "--format", "--apparent-size",
                               "--disk-usage", "--hard-links-once", "--exclude", "--human-readable", "--quiet",
                               "--largest", "--threads", "--help", "--version", "\"sorted\""})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    const ProgramResult version = run_report({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "larchfield-report 1.0\n");
}

namespace {

// What the count should give, found without the program: per row the files
// and their bytes, in the run's order (the parent row, then the root's
// subdirectories as the directory lists them), a linked file only in the
// first row that meets it when asked.
class IndependentCount {
public:
    // One object serves one count: the linked files it has met are remembered from row to row and
    // never forgotten.
    IndependentCount(bool disk_usage, bool links_once) : disk_usage_(disk_usage), links_once_(links_once) {}

    // `root` has to end in a slash, since names are put straight after it. Entries are examined
    // with lstat, so a symbolic link is counted as a file of its own size and is not followed.
    std::map<std::string, JsonRow> rows(const std::string& root) {
        std::map<std::string, JsonRow> out;
        std::vector<std::string> subdirs;
        JsonRow parent{0, 0, 0, true};
        DIR* d = opendir(root.c_str());
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            struct stat st {};
            lstat((root + name).c_str(), &st);
            // Subdirectories are only noted here. Walking one at once could give it a linked file
            // that belongs to the parent row, which has to meet all of its own files first.
            if (S_ISDIR(st.st_mode)) subdirs.push_back(name);
            else add(st, parent);
        }
        closedir(d);
        out["(parent)"] = parent;
        for (const auto& name : subdirs) {
            JsonRow row{0, 0, 0, false};
            walk(root + name, row);
            out[name] = row;
        }
        // Each row is rounded down once, from the sum of its bytes: 5000 bytes give 4 KB.
        for (auto& [name, row] : out) row.kb = row.bytes / 1024;
        return out;
    }

private:
    void add(const struct stat& st, JsonRow& row) {
        // Only a file with more than one link goes into the set. A failed insert means an earlier
        // entry was the same file, and the whole file is then left out, from the number as well as
        // the bytes.
        if (links_once_ && st.st_nlink > 1 && !seen_.insert({st.st_dev, st.st_ino}).second) return;
        ++row.files;
        // st_blocks counts units of 512 bytes, whatever the file system's own block size is.
        row.bytes += disk_usage_ ? static_cast<std::int64_t>(st.st_blocks) * 512 : st.st_size;
    }
    // Calls itself for each directory below and keeps its own stream open meanwhile, so a deep
    // tree uses one descriptor for each level.
    void walk(const std::string& dir, JsonRow& row) {
        DIR* d = opendir(dir.c_str());
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            struct stat st {};
            lstat((dir + "/" + name).c_str(), &st);
            if (S_ISDIR(st.st_mode)) walk(dir + "/" + name, row);
            else add(st, row);
        }
        closedir(d);
    }

    bool disk_usage_, links_once_;
    // An inode number is unique only within its device, so both make the key.
    std::set<std::pair<dev_t, ino_t>> seen_;
};

// A failed assertion returns from this helper only; the test that called it is marked as failed
// but goes on.
void hard_link(const TempTree& t, const std::string& from, const std::string& to) {
    ASSERT_EQ(link(t.path(from).c_str(), t.path(to).c_str()), 0) << to;
}

}  // namespace

struct CountCase {
    bool disk_usage, links_once;
};
class ReportCliCount : public testing::TestWithParam<CountCase> {};

TEST_P(ReportCliCount, AgreesWithAnIndependentCount) {
    TempTree t;
    t.file("sparse_here", 10 << 20);  // a hole: no blocks
    t.write("small_here", "x");       // one byte, a whole block
    t.file("a/sparse", 5 << 20);
    t.write("a/data", std::string(5000, 'd'));
    t.write("b/data", std::string(70000, 'e'));
    t.write("b/deep/er/small", "yz");
    // The sizes run from 0 to 1443 bytes, 28860 in all. That is 28 KB as one sum, but 12 KB if
    // each file were rounded down first, so rounding at the wrong place shows.
    for (int i = 0; i < 40; ++i) t.write("b/many/f" + std::to_string(i), std::string(i * 37, 'm'));
    t.symlink("b/link", "data");
    t.write(" <..Parent..>/f", std::string(3000, 'p'));  // a subdirectory named like the parent row
    hard_link(t, "b/data", "a/data_too");                // across two rows
    hard_link(t, "small_here", "a/small_too");           // the parent row and a subdirectory
    hard_link(t, "a/data", "a/data_again");              // twice in one row
    hard_link(t, "small_here", "small_again");           // twice in the parent row

    const CountCase c = GetParam();
    std::vector<std::string> args = {"--format", "json", t.root()};
    // The options come after the directory here, so the program has to accept them there as well.
    if (c.disk_usage) args.push_back("--disk-usage");
    if (c.links_once) args.push_back("--hard-links-once");
    const ProgramResult r = run_report(args);
    ASSERT_EQ(r.status, 0) << r.err;

    const auto expected = IndependentCount(c.disk_usage, c.links_once).rows(t.root());
    // Both maps have the same keys only if no row is missing and none is added, so this compares
    // the set of rows as well as their numbers.
    EXPECT_EQ(json_rows(r.out), expected) << r.out;
    JsonRow total{0, 0, 0, false};
    for (const auto& [name, row] : expected) {
        // The total's KB are the sum of the rows' KB, not the total bytes divided by 1024: two
        // rows of 1536 bytes give 1 + 1 = 2 KB, although 3072 bytes would be 3.
        total.kb += row.kb;
        total.bytes += row.bytes;
        total.files += row.files;
    }
    EXPECT_EQ(json_total(r.out), total) << r.out;
    if (!c.disk_usage && !c.links_once) {
        // Without options, the window's numbers: the csv holds the grid's texts,
        // then the exact sum.
        const ProgramResult csv = run_report({"--format", "csv", t.root()});
        EXPECT_NE(csv.out.find("a," + std::to_string(expected.at("a").kb) + " KB," +
                               std::to_string(expected.at("a").files) + "," + std::to_string(expected.at("a").bytes) +
                               "\n"),
                  std::string::npos)
            << csv.out;
        EXPECT_NE(csv.out.find("Total of all Dirs," + std::to_string(total.kb) + " KB," + std::to_string(total.files) +
                               "," + std::to_string(total.bytes) + "\n"),
                  std::string::npos)
            << csv.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Options, ReportCliCount,
                         testing::Values(CountCase{false, false}, CountCase{true, false}, CountCase{false, true},
                                         CountCase{true, true}));

TEST(ReportCli, ExcludedNamesAreLeftOutAndExcludedDirectoriesGetNoRow) {
    TempTree t;
    t.write("keep", std::string(1024, 'k'));
    t.write("own.o", std::string(4096, 'o'));
    t.write(".git/objects/f", std::string(8192, 'g'));
    t.write("src/main.c", std::string(2048, 'c'));
    t.write("src/main.o", std::string(4096, 'o'));
    t.write("src/.git/f", std::string(4096, 'g'));
    t.write("src/sub/x.o/f", std::string(4096, 'o'));  // a directory matching a pattern
    // The option is given in both its forms, with the pattern as the next argument and after an
    // equals sign.
    const ProgramResult r = run_report({"--exclude", "*.o", "--exclude=.git", "--format", "csv", t.root()});
    EXPECT_EQ(r.status, 0) << r.err;
    // Left over are keep with 1024 bytes and src/main.c with 2048. The own.o in the root is
    // missing from the parent row, so patterns apply to the root's own files too.
    EXPECT_EQ(r.out,
              "Sub-Dir,Space Used (KB),Num of Files,bytes\n"
              "Total of all Dirs,3 KB,2,3072\n"
              " <..Parent..>,1 KB,1,1024\n"
              "src,2 KB,1,2048\n");
}

TEST(ReportCli, AnUnreadableSubdirectoryIsNamedAndTheReportIsWhole) {
    // Root may read any directory whatever its mode, so the test means something only if the
    // program can be run without that right.
    if (!children_meet_permission_checks()) GTEST_SKIP() << "root's capabilities cannot be dropped here";
    TempTree t;
    t.write("ok/f", std::string(2048, 'o'));
    t.write("ok/shut/f", "hidden");
    t.write("locked/f", "hidden");
    t.write("own", std::string(1024, 'w'));
    ASSERT_EQ(chmod(t.path("ok/shut").c_str(), 0), 0);
    ASSERT_EQ(chmod(t.path("locked").c_str(), 0), 0);

    ProgramRun run;
    run.argv = {LARCH_REPORT_BINARY, "--format", "csv", t.root()};
    run.without_root_capabilities = true;
    const ProgramResult r = run_program(run);
    // The status is 1 because something could not be read, although the report is written in full.
    EXPECT_EQ(r.status, 1);
    // "locked" keeps its row with zeros, and "ok" keeps the 2 KB that could be read beside its
    // closed subdirectory.
    EXPECT_EQ(r.out,
              "Sub-Dir,Space Used (KB),Num of Files,bytes\n"
              "Total of all Dirs,3 KB,2,3072\n"
              " <..Parent..>,1 KB,1,1024\n"
              "locked,0 KB,0,0\n"
              "ok,2 KB,1,2048\n");
    EXPECT_NE(r.err.find("larchfield-report: cannot read directory '" + t.path("locked") + "': Permission denied\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("larchfield-report: cannot read directory '" + t.path("ok/shut") + "': Permission denied\n"),
              std::string::npos)
        << r.err;
    // Two lines in all, so each directory is named once and nothing else is said.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;

    // Each row tells its own: in json always, in the table when asked.
    run.argv = {LARCH_REPORT_BINARY, "--format", "json", t.root()};
    const ProgramResult json = run_program(run);
    // This is the total, whose problems are the sum over the rows: one in "locked" and one below
    // "ok".
    EXPECT_NE(json.out.find("\"files\": 2, \"problems\": 2}"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("{\"name\": \"locked\", \"kb\": 0, \"bytes\": 0, \"files\": 0, \"problems\": 1}"),
              std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find("\"files\": 1, \"problems\": 0, \"parent\": true}"), std::string::npos) << json.out;
    // Counted on four threads this time, so the marks must also be right when rows are worked on
    // side by side.
    run.argv = {LARCH_REPORT_BINARY, "--mark-problems", "--threads", "4", t.root()};
    const ProgramResult table = run_program(run);
    EXPECT_NE(table.out.find("\nlocked (!)  "), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("\nok (!)  "), std::string::npos) << table.out;
    // A subdirectory that cannot be read is a problem of its own row and leaves the parent row
    // unmarked.
    EXPECT_EQ(table.out.find(" <..Parent..> (!)"), std::string::npos) << table.out;
}

// A tmpfs mounted below the root: its row counts nothing, and says why.
TEST(ReportCli, AMountPointsRowIsMarkedInJsonAndWhenAskedInTheTable) {
    TempTree t;
    t.write("plain/f", std::string(1024, 'p'));
    // Written before the mount, which then covers it: these bytes must not appear in any row.
    t.write("mnt/under", "hidden by the mount");
    if (::mount("larchfield-test", t.path("mnt").c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "a tmpfs cannot be mounted here (needs root)";
    // Declared after the tree and so destroyed before it, which takes the mount away before the
    // tree goes, also when an assertion fails.
    struct Unmount {
        std::string at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{t.path("mnt")};
    // Goes onto the tmpfs now mounted there. The 4096 bytes appear only in the last run, which
    // starts inside it.
    t.write("mnt/on_tmpfs", std::string(4096, 'm'));
    const ProgramResult json = run_report({"--format", "json", t.root()});
    // Another file system is no problem: the status is 0, and the row has a field of its own while
    // its problems stay at 0.
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_NE(json.out.find("{\"name\": \"mnt\", \"kb\": 0, \"bytes\": 0, \"files\": 0, \"problems\": 0, "
                            "\"other_file_system\": true}"),
              std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find("{\"name\": \"plain\", \"kb\": 1, \"bytes\": 1024, \"files\": 1, \"problems\": 0}"),
              std::string::npos)
        << json.out;
    const ProgramResult table = run_report({"--mark-problems", t.root()});
    EXPECT_NE(table.out.find("\nmnt (other file system)  "), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("\nplain  "), std::string::npos) << table.out;
    // Given as the directory, the mount point is counted as any other.
    const ProgramResult inside = run_report({"--format", "csv", t.path("mnt")});
    EXPECT_NE(inside.out.find("Total of all Dirs,4 KB,1,4096\n"), std::string::npos) << inside.out;
}

TEST(ReportHostProblems, EachUnreadableDirectoryGetsOneLineAndVanishedOnesNone) {
    TempTree t;
    t.write("a/shut/f", "x");
    t.write("b/f", "y");
    ASSERT_EQ(chmod(t.path("a/shut").c_str(), 0), 0);
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> sink_file(std::tmpfile(), &std::fclose);
    std::FILE* sink = sink_file.get();
    ASSERT_NE(sink, nullptr);
    {
        const PermissionChecksOn checks;
        // Tries whether a directory of mode 0 is really refused. Where it opens, nothing below
        // could be unreadable, and the test is skipped.
        const int probe = open(t.path("a/shut").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (probe >= 0) {
            close(probe);
            GTEST_SKIP() << "permission checks cannot be had here";
        }
        ReportHost host(t.root(), SortChoice{}, -1, fileno(sink));
        // A directory gone since it was listed is reported by hand: ENOENT must neither write a
        // line nor count as a problem, which is checked before the real run can set the flag.
        host.read_problem(t.path("gone/"), ENOENT, ProblemKind::Directory);
        EXPECT_FALSE(host.had_read_problem());
        ResultGrid grid;
        UsageAnalysis analysis(grid, host, CountOptions{false, false, {}, 4});
        run_usage_report(analysis);
        EXPECT_TRUE(host.had_read_problem());
        // Only b/f could be counted; a/shut/f lies behind the closed directory.
        EXPECT_EQ(grid.Cell(2, kTotalsRow), "1");
    }
    std::string written(256, '\0');
    std::rewind(sink);
    written.resize(std::fread(written.data(), 1, written.size(), sink));
    // The whole text is compared, so a line about the vanished "gone" would fail here.
    EXPECT_EQ(written, "larchfield-report: cannot read directory '" + t.path("a/shut") + "': Permission denied\n");
}

struct StatusCase {
    bool human_readable;
    std::string line;
    // The default lets the first two cases leave it out; only the case of the long name gives its
    // own.
    std::string last = "two";  // the name of the file noted last
};
void PrintTo(const StatusCase& c, std::ostream* os) { *os << (c.human_readable ? "-h" : "bytes"); }
class ReportStatusLine : public testing::TestWithParam<StatusCase> {};
std::string repeated(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}
// 40 characters take 120 bytes and 80 columns, so a line cut by bytes or by characters would come
// out different from one cut by columns.
const std::string kWide40 = repeated("\xe5\x90\x8d", 40);
const std::string kWide30 = repeated("\xe5\x90\x8d", 30);

TEST_P(ReportStatusLine, WritesTheSizeAsTheReportDoes) {
    int pipe_fds[2];
    // Reading must not block: a read with nothing written gives -1, and the loop below goes back
    // to pumping, without which no status would ever be written.
    ASSERT_EQ(pipe2(pipe_fds, O_NONBLOCK | O_CLOEXEC), 0);
    std::string shown;
    {
        ReportHost host("/", SortChoice{}, pipe_fds[1]);
        host.set_human_readable(GetParam().human_readable);
        host.note_file("/d/", "one", 1536 * 1024);
        host.note_file("/d/", GetParam().last, 1024);
        // 1572864 + 1024 = 1573888 bytes. The first part alone is exactly 1.5M, and the extra 1024
        // bytes make it 1.6M because sizes are rounded up.
        host.note_totals(2, 1536 * 1024 + 1024);
        // The status is redrawn at the first pump after the ticker says so.
        char buf[512];
        for (ssize_t n = -1; n <= 0;) {
            host.pump();
            n = read(pipe_fds[0], buf, sizeof buf);
            if (n > 0) shown.assign(buf, static_cast<std::size_t>(n));
            else usleep(10000);
        }
    }
    // The ends are closed only after the host, which was given the write end, is gone.
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    // The line begins with a return to the first column and the sequence that erases to the end of
    // the line, so a shorter status leaves nothing of a longer one behind.
    EXPECT_EQ(shown, "\r\033[K" + GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ReportStatusLine,
                         testing::Values(StatusCase{false, "2 files, 1573888 bytes, /d/two"},
                                         StatusCase{true, "2 files, 1.6M, /d/two"},
                                         // Cut to the 79 columns of an 80-column screen, a wide character
                                         // taking two: 18 columns of text, then 30 of the 40 characters.
                                         StatusCase{true, "2 files, 1.6M, /d/" + kWide30, kWide40}));

TEST(ReportInterrupt, FirstInterruptStopsTheRunAndASecondEndsTheProgram) {
    ReportHost host("/", SortChoice{}, -1);
    ReportHost::install_interrupt_handler();
    host.set_stop_flag(false);
    // raise returns only after the handler has run, so the flag can be read on the next line.
    std::raise(SIGINT);
    EXPECT_TRUE(host.stop_flag());
    // This second interrupt is raised in a child process that googletest starts, so its end by the
    // signal can be observed without ending the test program.
    EXPECT_EXIT(std::raise(SIGINT), testing::KilledBySignal(SIGINT), "");
    host.set_stop_flag(false);
}

namespace {
// Ctrl-C while the rows are being sorted.
class StopInSortHost : public ReportHost {
public:
    using ReportHost::ReportHost;
    // Null until the analysis exists: the analysis is built on the host, so the host cannot be
    // given it at construction, and pump must allow for its absence.
    const UsageAnalysis* analysis = nullptr;
    void pump() override {
        // The stop is set from inside the sort itself, so it comes at the right moment whatever
        // the speed of the machine.
        if (analysis && analysis->sort_in_progress()) set_stop_flag(true);
        ReportHost::pump();
    }
};
}  // namespace

TEST(ReportInterrupt, AStopInTheFinalSortKeepsEveryRowAndTellsTheyAreNotSorted) {
    TempTree t;
    // Enough rows for the sort to pump; names in descending order of creation.
    for (int i = 0; i < 1200; ++i) t.dir("d" + std::to_string(100000 - i));
    const SortChoice by_name{true, false, false, true};
    StopInSortHost host(t.root(), by_name, -1);
    ResultGrid grid;
    // On one thread: with workers the order by name is worked out during the
    // count, and the sort at its end has no pass to stop in.
    CountOptions one_thread;
    one_thread.threads = 1;
    UsageAnalysis analysis(grid, host, one_thread);
    // Has to be set before the run starts, or pump would never see the sort and no stop would
    // come.
    host.analysis = &analysis;
    run_usage_report(analysis);
    // If the sort had ended without pumping, the checks below would be about a run that was never
    // stopped.
    ASSERT_TRUE(host.stop_flag()) << "the sort never pumped";

    // One row for the parent and 1200 for the subdirectories, after the fixed rows: a stop this
    // late throws nothing away, since the count was already complete.
    EXPECT_EQ(grid.RowCount(), ResultGrid::FixedRows + 1 + 1200) << "every row, no \"*** Aborted !!\" rows";
    ReportView view;
    view.format = ReportFormat::Json;
    view.aborted = true;
    // Worked out from the rows as they stand in the grid, which the stopped sort has left out of
    // order.
    view.sorted = rows_in_order(grid, by_name);
    std::ostringstream out;
    write_report(out, view, grid, t.root());
    EXPECT_NE(out.str().find("\"aborted\": true, \"sorted\": false"), std::string::npos);
    // The 1200 subdirectories and the parent row are all in the written report too, not only in
    // the grid.
    EXPECT_EQ(json_rows(out.str()).size(), 1201u);
    host.set_stop_flag(false);
}
