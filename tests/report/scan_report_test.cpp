// --export and --import: a scan written and read back gives the rows of the
// live count, ncdu and gdu take ours and we take theirs, and a file that is
// not a scan is refused in one line.
#include <fcntl.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <regex>
#include <set>

#include <gtest/gtest.h>

#include "analysis/ncdu_reader.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_tree.h"

using namespace analysis;

namespace {

ProgramResult run_report(std::vector<std::string> args, bool drop_rights = false) {
    args.insert(args.begin(), LARCH_REPORT_BINARY);
    ProgramRun run;
    run.argv = std::move(args);
    run.without_root_capabilities = drop_rights;
    return run_program(run);
}

// The comparison programs where the system's packages put them: the tests'
// own PATH is an empty folder.
std::string find_program(const std::string& name) {
    const std::string dirs = "/usr/bin:/bin:/usr/local/bin";
    for (std::size_t at = 0; at <= dirs.size();) {
        const std::size_t end = std::min(dirs.find(':', at), dirs.size());
        const std::string candidate = dirs.substr(at, end - at) + "/" + name;
        if (end > at && access(candidate.c_str(), X_OK) == 0) return candidate;
        at = end + 1;
    }
    return {};
}

// A scan as a set of lines, one an entry with its path and fields: the same
// set for the same tree whatever order each directory's entries came in.
class CanonicalScan : public NcduSink {
public:
    explicit CanonicalScan(bool keep_mtime = true) : keep_mtime_(keep_mtime) {}
    void open_dir(const NcduEntry& d) override {
        add(d);
        path_.push_back(path_.empty() ? std::string("<root>") : d.name);
    }
    void file(const NcduEntry& f) override { add(f); }
    void close_dir() override { path_.pop_back(); }
    std::multiset<std::string> lines;

private:
    void add(const NcduEntry& e) {
        std::string line;
        for (const auto& p : path_) line += p + "/";
        line += path_.empty() ? std::string("<root>") : e.name;
        line += " a" + std::to_string(e.asize) + " d" + std::to_string(e.dsize);
        line += (e.hlnkc ? " ino" + std::to_string(e.ino) + " n" + std::to_string(e.nlink) : std::string());
        line += std::string(e.read_error ? " err" : "") + (e.notreg ? " notreg" : "");
        if (e.excluded != NcduExcluded::None) line += " excl" + std::to_string(static_cast<int>(e.excluded));
        if (keep_mtime_ && e.has_mtime) line += " t" + std::to_string(e.mtime);
        lines.insert(line);
    }
    std::vector<std::string> path_;
    bool keep_mtime_;
};

std::multiset<std::string> canonical(const std::string& file, bool keep_mtime = true) {
    CanonicalScan scan(keep_mtime);
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << file;
    const std::string error = read_ncdu(fd, scan);
    close(fd);
    EXPECT_EQ(error, "") << file;
    return scan.lines;
}

void make_chain(const std::string& top, int depth) {
    int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < depth; ++i) {
        ASSERT_EQ(mkdirat(fd, "d", 0755), 0);
        const int next = openat(fd, "d", O_RDONLY | O_DIRECTORY);
        ASSERT_GE(next, 0);
        close(fd);
        fd = next;
    }
    const int f = openat(fd, "end", O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(f, 0);
    EXPECT_EQ(write(f, "end", 3), 3);
    close(f);
    close(fd);
}

void hard_link(const TempTree& t, const std::string& from, const std::string& to) {
    ASSERT_EQ(link(t.path(from).c_str(), t.path(to).c_str()), 0) << to;
}

// Files that make a count stumble, but the unreadable and the mounted.
void hostile_files(const TempTree& t) {
    t.file("sparse", 10 << 20);
    t.write("small", "x");
    t.write("a/data", std::string(5000, 'd'));
    t.write("b/data", std::string(70000, 'e'));
    t.file("b/deep/er/sparse", 3 << 20);
    for (int i = 0; i < 40; ++i) t.write("b/many/f" + std::to_string(i), std::string(i * 37, 'm'));
    t.symlink("b/link", "data");
    t.write(std::string("odd/\x01\xff\n\"\\ name"), "odd bytes");
    t.write(std::string("\xc3\x28 \t/f"), "not utf-8");
    t.write(" <..Parent..>/f", std::string(3000, 'p'));
    hard_link(t, "b/data", "a/data_too");    // across two rows
    hard_link(t, "small", "a/small_too");    // the parent row and a subdirectory
    hard_link(t, "a/data", "a/data_again");  // twice in one row
    ASSERT_EQ(mkfifo(t.path("b/fifo").c_str(), 0644), 0);
}

const std::vector<std::vector<std::string>> kRowOptions = {
    {"--format", "json"},
    {"--format", "json", "--disk-usage"},
    {"--format", "json", "--hard-links-once"},
    {"--format", "csv", "--disk-usage", "--hard-links-once", "--sort", "size", "-r"},
    {"--exclude", "*.o", "--exclude", "many", "--sort", "files", "--mark-problems"},
};

// Each option set: the live count's output and the import's are the same
// text, and so are their exit statuses.
// gdu marks a file's links but the first it met, and orders entries its
// own way: only what holds whatever the order of ties.
const std::vector<std::vector<std::string>> kGduRowOptions = {
    {"--format", "json"},
    {"--format", "csv", "--disk-usage", "--hard-links-once"},
    {"--exclude", "de*", "--mark-problems"},
};

void expect_import_is_live(const std::string& root, const std::string& scan, bool drop_rights,
                           const std::vector<std::vector<std::string>>& table = kRowOptions) {
    for (const auto& opts : table) {
        std::vector<std::string> live_args = opts;
        live_args.push_back(root);
        std::vector<std::string> import_args = opts;
        import_args.insert(import_args.begin(), {"--import", scan});
        const ProgramResult live = run_report(live_args, drop_rights);
        const ProgramResult imported = run_report(import_args);
        EXPECT_EQ(imported.out, live.out) << testing::PrintToString(opts) << imported.err;
        EXPECT_EQ(imported.status, live.status) << testing::PrintToString(opts) << imported.err;
    }
}

}  // namespace

class ScanRoundTrip : public testing::TestWithParam<int> {};

TEST_P(ScanRoundTrip, ImportGivesTheRowsOfTheLiveCount) {
    TempTree t;
    hostile_files(t);
    const bool drop = children_meet_permission_checks();
    if (drop) {
        t.write("locked/f", "hidden");
        t.write("b/shut/f", "hidden");
        ASSERT_EQ(chmod(t.path("locked").c_str(), 0), 0);
        ASSERT_EQ(chmod(t.path("b/shut").c_str(), 0), 0);
    }
    TempTree out;
    const std::string threads = std::to_string(GetParam());
    const ProgramResult ex = run_report({"--export", out.path("scan.json"), "--threads", threads, t.root()}, drop);
    EXPECT_EQ(ex.status, drop ? 1 : 0) << ex.err;
    EXPECT_EQ(ex.out, "");
    expect_import_is_live(t.root(), out.path("scan.json"), drop);

    // A directory within the scan, named from the root or below it, is a
    // count of that directory.
    const ProgramResult live_b = run_report({"--format", "json", t.path("b")}, drop);
    EXPECT_EQ(run_report({"--import", out.path("scan.json"), "--format", "json", "b/"}).out, live_b.out);
    EXPECT_EQ(run_report({"--import", out.path("scan.json"), "--format", "json", t.path("b")}).out, live_b.out);

    // The same content at one thread and at many, up to the order within a directory.
    if (GetParam() > 1) {
        const ProgramResult one = run_report({"--export", out.path("one.json"), "--threads", "1", t.root()}, drop);
        EXPECT_EQ(one.status, ex.status) << one.err;
        EXPECT_EQ(canonical(out.path("scan.json")), canonical(out.path("one.json")));
    }
    if (drop) {
        for (const char* d : {"locked", "b/shut"}) chmod(t.path(d).c_str(), 0755);
    }
}

INSTANTIATE_TEST_SUITE_P(Threads, ScanRoundTrip, testing::Values(1, 4, 32));

// Far deeper than a path may be long: written, read back and counted alike.
TEST(ScanRoundTripDeep, AChainOf20000Directories) {
    TempTree t;
    t.write("top", "x");
    t.dir("chain");
    make_chain(t.path("chain"), 20000);
    TempTree out;
    ASSERT_EQ(run_report({"--export", out.path("scan.json"), t.root()}).status, 0);
    const ProgramResult live = run_report({"--format", "json", t.root()});
    EXPECT_EQ(run_report({"--import", out.path("scan.json"), "--format", "json"}).out, live.out);
    EXPECT_NE(live.out.find("{\"name\": \"chain\", \"kb\": 0, \"bytes\": 3, \"files\": 1"), std::string::npos)
        << live.out;
}

TEST(ScanExport, AMountPointBelowIsLeftOutAsAnotherFileSystem) {
    TempTree t;
    t.write("a/f", "abc");
    t.dir("mnt");
    t.dir("a/inner");
    if (geteuid() != 0 || mount("none", t.path("mnt").c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here";
    const bool inner = mount("none", t.path("a/inner").c_str(), "tmpfs", 0, "size=1m") == 0;
    t.write("mnt/on_tmpfs", std::string(4096, 't'));
    TempTree out;
    const ProgramResult ex = run_report({"--export", out.path("scan.json"), t.root()});
    EXPECT_EQ(ex.status, 0) << ex.err;
    const std::string text = out.read("scan.json");
    EXPECT_NE(text.find("{\"name\":\"mnt\",\"dev\":"), std::string::npos) << text;
    EXPECT_NE(text.find("\"excluded\":\"otherfs\""), std::string::npos) << text;
    EXPECT_EQ(text.find("on_tmpfs"), std::string::npos) << text;
    expect_import_is_live(t.root(), out.path("scan.json"), false);
    EXPECT_EQ(run_report({"--import", out.path("scan.json"), "--format", "csv", "a"}).out,
              run_report({"--format", "csv", t.path("a")}).out);
    umount2(t.path("mnt").c_str(), MNT_DETACH);
    if (inner) umount2(t.path("a/inner").c_str(), MNT_DETACH);
}

// ncdu's and gdu's own scans of a tree read as our count of it, and ours
// read in theirs as their own scan.
TEST(ScanInterop, NcduAndGduScansReadAsOurCountAndOursAsTheirs) {
    const std::string ncdu = find_program("ncdu"), gdu = find_program("gdu");
    if (ncdu.empty() && gdu.empty()) GTEST_SKIP() << "neither ncdu nor gdu is installed";
    TempTree t;
    t.file("sparse", 10 << 20);
    t.write("small", "x");
    t.write("a/data", std::string(5000, 'd'));
    t.write("b/data", std::string(70000, 'e'));
    t.write("b/deep/er/f", "yz");
    t.dir("empty");
    hard_link(t, "b/data", "a/data_too");
    TempTree out;
    ASSERT_EQ(run_report({"--export", out.path("ours.json"), t.root()}).status, 0);
    if (!ncdu.empty()) {
        ASSERT_EQ(run_program({{ncdu, "--ignore-config", "-0", "-x", "-o", out.path("ncdu.json"), t.root()}}).status,
                  0);
        expect_import_is_live(t.root(), out.path("ncdu.json"), false);
        // ncdu reads ours into what its own scan holds.
        ASSERT_EQ(run_program({{ncdu, "--ignore-config", "-0", "-f", out.path("ours.json"), "-o",
                                out.path("ours_by_ncdu.json")}})
                      .status,
                  0);
        EXPECT_EQ(canonical(out.path("ours_by_ncdu.json"), false), canonical(out.path("ncdu.json"), false));
    }
    if (!gdu.empty()) {
        // gdu counts a file's links once in any size, charged to the folder
        // its threads met first: a tree without them.
        ASSERT_EQ(unlink(t.path("a/data_too").c_str()), 0);
        ASSERT_EQ(run_report({"--export", out.path("ours.json"), t.root()}).status, 0);
        ASSERT_EQ(run_program({{gdu, "--no-progress", "-o", out.path("gdu.json"), t.root()}}).status, 0);
        expect_import_is_live(t.root(), out.path("gdu.json"), false, kGduRowOptions);
        // gdu shows ours as its own live scan: the same sizes. Its flag
        // column (an empty folder's 'e') comes from the walk alone.
        auto sizes = [](std::string text) {
            for (std::size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) text[at] = ' ';
            return text;
        };
        const ProgramResult theirs = run_program({{gdu, "-n", "--show-apparent-size", "--no-prefix", t.root()}});
        const ProgramResult read =
            run_program({{gdu, "-n", "--show-apparent-size", "--no-prefix", "-f", out.path("ours.json")}});
        EXPECT_EQ(read.status, 0) << read.err;
        EXPECT_EQ(sizes(read.out), sizes(theirs.out));
    }
}

// The format's own text, as its description spells it: what a program of
// another kind would write.
TEST(ScanImport, AHandWrittenScanGivesItsRows) {
    TempTree out;
    out.write("scan.json",
              "[1,2,{\"progname\":\"other\",\"progver\":\"0.1\",\"timestamp\":1700000000},\n"
              "[{\"name\":\"/srv\",\"asize\":4096,\"dsize\":4096,\"dev\":7,\"ino\":2},\n"
              " {\"name\":\"top\",\"asize\":2048,\"dsize\":4096,\"ino\":3},\n"
              " {\"name\":\"lnk\",\"asize\":100,\"dsize\":4096,\"ino\":9,\"nlink\":2,\"hlnkc\":true},\n"
              " [{\"name\":\"www\",\"asize\":4096,\"dsize\":4096,\"ino\":4},\n"
              "  {\"name\":\"index.html\",\"asize\":3000,\"dsize\":4096,\"ino\":5},\n"
              "  {\"name\":\"lnk2\",\"asize\":100,\"dsize\":4096,\"ino\":9,\"nlink\":2,\"hlnkc\":true},\n"
              "  [{\"name\":\"secret\",\"read_error\":true}]],\n"
              " {\"name\":\"proc\",\"excluded\":\"otherfs\",\"dev\":8},\n"
              " {\"name\":\"cache\",\"excluded\":\"pattern\"}]]\n");
    const ProgramResult r = run_report({"--import", out.path("scan.json"), "--format", "csv", "--hard-links-once"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "larchfield-report: '" + out.path("scan.json") + "' says '/srv/www/secret' could not be read\n");
    EXPECT_EQ(r.out,
              "Sub-Dir,Space Used (KB),Num of Files,bytes\n"
              "Total of all Dirs,4 KB,3,5148\n"
              " <..Parent..>,2 KB,2,2148\n"
              "proc,0 KB,0,0\n"
              "www,2 KB,1,3000\n");
    const ProgramResult du = run_report({"--import", "-", "--format", "csv", "--disk-usage", "www"});
    EXPECT_EQ(du.status, 1);  // stdin is /dev/null here: no scan at all
    EXPECT_NE(du.err.find("larchfield-report: standard input: line 1, column 1: "), std::string::npos) << du.err;
    const ProgramResult missing = run_report({"--import", out.path("scan.json"), "www/nothing"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err,
              "larchfield-report: '" + out.path("scan.json") + "': the scan holds no directory 'www/nothing'\n");
}

struct BadScan {
    std::string name, text;
};
void PrintTo(const BadScan& b, std::ostream* os) { *os << b.name; }
class ScanImportRefuses : public testing::TestWithParam<BadScan> {};

TEST_P(ScanImportRefuses, WithOneLineNamingWhere) {
    TempTree out;
    out.write("bad.json", GetParam().text);
    const ProgramResult r = run_report({"--import", out.path("bad.json")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    const std::regex line("larchfield-report: '" + out.path("bad.json") + "': line \\d+, column \\d+: [^\n]+\n");
    EXPECT_TRUE(std::regex_match(r.err, line)) << r.err;
}

std::string too_deep() {
    std::string text = "[1,2,{},";
    for (int i = 0; i < 100001; ++i) text += "[{\"name\":\"d\"},";
    text += "{\"name\":\"f\"}";
    for (int i = 0; i < 100001; ++i) text += "]";
    return text + "]";
}

INSTANTIATE_TEST_SUITE_P(
    Files, ScanImportRefuses,
    testing::Values(BadScan{"truncated", "[1,2,{\"progname\":\"ncdu\"},\n[{\"name\":\"/x\"},\n{\"name\":\"f\",\"as"},
                    BadScan{"too_deep", too_deep()}, BadScan{"not_json", "du -sh says 4.0K\n"},
                    BadScan{"wrong_major", "[2,0,{},[{\"name\":\"/x\"}]]"},
                    BadScan{"slash_in_name", "[1,2,{},[{\"name\":\"/x\"},{\"name\":\"a/b\"}]]"}),
    [](const auto& info) { return info.param.name; });

// A reader gone away is a write error said in one line, not a silent signal.
TEST(ScanExport, AClosedPipeIsAnErrorAndExitsOne) {
    TempTree t;
    for (int i = 0; i < 2000; ++i) t.write("d" + std::to_string(i % 20) + "/f" + std::to_string(i), "x");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    std::FILE* err = std::tmpfile();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fileno(err), STDERR_FILENO);
    const std::string root = t.root();
    char* argv[] = {const_cast<char*>(LARCH_REPORT_BINARY), const_cast<char*>("--export"), const_cast<char*>("-"),
                    const_cast<char*>(root.c_str()), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, LARCH_REPORT_BINARY, &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(run_program_detail::read_all(err),
              "larchfield-report: cannot write the export to standard output: Broken pipe\n");
}
