// Our files against ncdu's and gdu's own readers and writers, on a tree of
// awkward names made here; each case is skipped where its program is not
// installed.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "analysis/ncdu_reader.h"
#include "analysis/ncdu_writer.h"
#include "tests/analysis/ncdu_events.h"
#include "tests/support/system_program.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_tree.h"

using namespace analysis;

namespace {

// Collects the events that the reader sends to an EventRecorder. Without `error`, a read error
// fails the calling test; with it, the text is handed over and the caller must check it. Either
// way the events recorded up to that point are returned.
std::vector<NcduEvent> read_events(const std::string& path, std::string* error = nullptr) {
    EventRecorder r;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << path;
    const std::string e = read_ncdu(fd, r);
    close(fd);
    if (error) {
        *error = e;
    } else {
        EXPECT_EQ(e, "") << path;
    }
    return r.events;
}

// Replays recorded events through our writer into a new or emptied file. It returns void because
// ASSERT_GE can only be used in a void function; a failure there ends this helper but not the test
// that called it.
void write_events(const std::vector<NcduEvent>& events, const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    NcduWriter w(fd, {"larchfield", "1.0", 1700000000});
    replay(events, w);
    // Checked while the descriptor is still open, so a failure reported by the writer shows up
    // here rather than later as an odd reading.
    EXPECT_EQ(w.finish(), 0);
    close(fd);
}

// The document after its header line, without the last newline.
std::string body(const std::string& text) {
    // With no newline in the text, find() gives npos, and npos + 1 wraps to 0, so the whole text
    // is kept.
    std::string b = text.substr(text.find('\n') + 1);
    if (!b.empty() && b.back() == '\n') b.pop_back();
    return b;
}

class NcduInterop : public testing::Test {
protected:
    // The environment is process-wide and run programs inherit it, so setting it once serves the
    // whole suite; home_ is static to live as long.
    static void SetUpTestSuite() {
        // The programs read their settings from HOME and XDG folders: empty ones.
        home_ = std::make_unique<TempTree>();
        setenv("HOME", home_->root().c_str(), 1);
        setenv("XDG_CONFIG_HOME", home_->path("config").c_str(), 1);
        unsetenv("XDG_CONFIG_DIRS");
    }
    static void TearDownTestSuite() { home_.reset(); }

    // Runs before each test, so every case scans a fresh tree of its own.
    void SetUp() override {
        // In order: a byte that is never valid UTF-8, a newline, the two characters JSON must
        // escape, control bytes, a two-byte character, an encoded surrogate (invalid UTF-8) and a
        // four-byte character. The space after \x01 also ends the escape: without it, "\x01c"
        // would be the single byte 0x1c.
        for (const char* name :
             {"\xff", "a\nb", "q\"\\", "\x7f\x01 c", "\xc3\xa9", "\xed\xa0\x80", "\xf0\x9f\x98\x80"}) {
            t_.write(std::string("odd/") + name, "x");
        }
        t_.write("links/one", "hello");
        // With the link below, one inode has three names, two in the same folder and one outside
        // it.
        ASSERT_EQ(link(t_.path("links/one").c_str(), t_.path("links/two").c_str()), 0);
        ASSERT_EQ(link(t_.path("links/one").c_str(), t_.path("three").c_str()), 0);
        t_.file("sparse", 10 << 20);
        t_.symlink("odd/link", "../nowhere");
        ASSERT_EQ(mkfifo(t_.path("fifo").c_str(), 0600), 0);
        std::string chain = "chain";
        // Makes 41 nested directories, "chain" and 40 times "d", with the leaf in the last.
        for (int i = 0; i < 40; ++i) chain += "/d";
        t_.write(chain + "/leaf", "leaf");
        t_.write("skipme/inner", "x");
        scan_ = t_.path("scan");
    }

    std::string root() const { return t_.root().substr(0, t_.root().size() - 1); }

    static std::unique_ptr<TempTree> home_;
    TempTree t_;
    std::string scan_;
};

std::unique_ptr<TempTree> NcduInterop::home_;

// A failed exit status is recorded but the output is still returned, so the test goes on. argv
// must hold at least the program, as argv[0] names it in the message.
std::string run_ok(const std::vector<std::string>& argv) {
    const ProgramResult r = run_program({argv});
    EXPECT_EQ(r.status, 0) << argv[0] << ": " << r.err;
    return r.out;
}

}  // namespace

// ncdu's file read and written again by us is ncdu's text, byte for byte but
// the header; and ncdu reads ours back to the same scan.
TEST_F(NcduInterop, NcduFileComesBackAsNcduWroteIt) {
    const std::string ncdu = system_program("ncdu");
    if (ncdu.empty()) GTEST_SKIP() << "ncdu is not installed";
    TempTree out;
    const std::string theirs = out.path("ncdu.json");
    const std::string ours = out.path("ours.json");
    const std::string again = out.path("again.json");
    run_ok({ncdu, "--ignore-config", "-0", "--exclude", "skipme", "-o", theirs, root()});

    const std::vector<NcduEvent> events = read_events(theirs);
    // Guards against comparing near-empty scans: the chain alone gives 41 opens, 41 closes and a
    // leaf, 83 events.
    ASSERT_GT(events.size(), 50u);
    write_events(events, ours);
    const std::string theirs_text = out.read("ncdu.json");
    // This and the next check prove that the text really holds an excluded entry and a raw 0xff
    // byte; otherwise the byte comparison could pass without having covered them.
    EXPECT_NE(theirs_text.find("\"excluded\":\"pattern\""), std::string::npos);
    EXPECT_NE(theirs_text.find("\xff"), std::string::npos);
    EXPECT_EQ(body(out.read("ours.json")), body(theirs_text));

    // The other direction is compared as events, not as text.
    run_ok({ncdu, "--ignore-config", "-0", "-f", ours, "-o", again});
    EXPECT_EQ(read_events(again), events);
}

// gdu shows the same sizes for our file as for ncdu's of the same tree, and
// its own file reads.
TEST_F(NcduInterop, GduReadsOursAsNcdus) {
    const std::string ncdu = system_program("ncdu");
    const std::string gdu = system_program("gdu");
    if (ncdu.empty() || gdu.empty()) GTEST_SKIP() << "ncdu or gdu is not installed";
    TempTree out;
    const std::string theirs = out.path("ncdu.json");
    const std::string ours = out.path("ours.json");
    run_ok({ncdu, "--ignore-config", "-0", "-o", theirs, root()});
    write_events(read_events(theirs), ours);
    for (const bool apparent : {false, true}) {
        std::vector<std::string> args{gdu, "-n", "-p", "--no-prefix", "-c"};
        if (apparent) args.push_back("-a");
        std::vector<std::string> a = args, b = args;
        a.insert(a.end(), {"-f", theirs});
        b.insert(b.end(), {"-f", ours});
        const std::string shown = run_ok(a);
        // Shows that gdu listed the tree, since two equally empty outputs would also match.
        EXPECT_NE(shown.find("/links"), std::string::npos) << shown;
        EXPECT_EQ(run_ok(b), shown);
    }
    const std::string gdus = out.path("gdu.json");
    run_ok({gdu, "-n", "-p", "-o", gdus, root()});
    std::string error;
    // Passing `error` turns off the check inside read_events, hence the one below. Only
    // readability and a plausible size are tested, not equality with ncdu's scan.
    const std::vector<NcduEvent> events = read_events(gdus, &error);
    EXPECT_EQ(error, "");
    EXPECT_GT(events.size(), 50u);
}

// A chain far deeper than a path may be long, from our writer to ncdu.
TEST_F(NcduInterop, NcduReadsOurDeepChain) {
    const std::string ncdu = system_program("ncdu");
    if (ncdu.empty()) GTEST_SKIP() << "ncdu is not installed";
    std::vector<NcduEvent> chain;
    for (int i = 0; i < 20000; ++i) {
        NcduEntry d;
        // Only the outermost directory has a path for a name. Joined, the names make 5 + 19999 * 2
        // = 40003 bytes, against a PATH_MAX of 4096 on Linux.
        d.name = i == 0 ? "/deep" : "d";
        d.asize = d.dsize = 4096;
        d.dev = 1;
        chain.push_back({NcduEvent::Open, d});
    }
    // One close for each open, so the events balance at 40000.
    for (int i = 0; i < 20000; ++i) chain.push_back({NcduEvent::Close, {}});
    TempTree out;
    write_events(chain, out.path("deep.json"));
    run_ok({ncdu, "--ignore-config", "-0", "-f", out.path("deep.json"), "-o", out.path("again.json")});
    // The reader runs with its default options here, so those must allow this nesting as well.
    EXPECT_EQ(read_events(out.path("again.json")), chain);
}

// Every field we write, ncdu takes and writes back (-e keeps the times).
// ncdu 1.18 writes a mount point's "otherfs" as "othfs", which reads too.
TEST_F(NcduInterop, NcduKeepsEveryFieldOfOurs) {
    const std::string ncdu = system_program("ncdu");
    if (ncdu.empty()) GTEST_SKIP() << "ncdu is not installed";
    std::vector<NcduEvent> scan;
    NcduEntry root;
    root.name = "/srv/x";
    root.dev = 5;
    root.asize = root.dsize = 4096;
    root.has_mtime = true;
    root.mtime = 1700000000;
    scan.push_back({NcduEvent::Open, root});
    // Appends a file with common defaults; `set` runs last and can override any of them.
    auto file = [&](const char* name, auto&& set) {
        NcduEntry e;
        e.name = name;
        // Right after an Open the file takes that directory's device, so "inner" gets 9 from
        // "locked"; after anything else it gets the root's 5. A second file inside "locked" would
        // therefore need its dev set by hand.
        e.dev = scan.back().kind == NcduEvent::Open ? scan.back().entry.dev : 5;
        e.has_mtime = true;
        e.mtime = 1700000001;
        set(e);
        scan.push_back({NcduEvent::File, e});
    };
    file("\xff\x01 odd\n", [](NcduEntry& e) { e.asize = 1, e.dsize = 4096; });
    // 1LL << 40 is 1099511627776 bytes, too large for 32 bits, with only 8192 on disk.
    file("sparse", [](NcduEntry& e) { e.asize = 1LL << 40, e.dsize = 8192; });
    file("linked", [](NcduEntry& e) { e.asize = 5, e.dsize = 4096, e.ino = 77, e.nlink = 3, e.hlnkc = true; });
    file("fifo", [](NcduEntry& e) { e.notreg = true; });
    // Takes back the time the lambda has just filled in, as do the next two entries.
    file("skipped", [](NcduEntry& e) { e.excluded = NcduExcluded::Pattern, e.has_mtime = false, e.mtime = 0; });
    file("mnt", [](NcduEntry& e) { e.excluded = NcduExcluded::OtherFs, e.has_mtime = false, e.mtime = 0; });
    file("proc", [](NcduEntry& e) { e.excluded = NcduExcluded::KernFs, e.has_mtime = false, e.mtime = 0; });
    NcduEntry locked;
    locked.name = "locked";
    // A device other than the root's 5, so the scan changes device at a directory and back after
    // it.
    locked.dev = 9;
    locked.read_error = true;
    locked.has_mtime = true;
    scan.push_back({NcduEvent::Open, locked});
    file("inner", [](NcduEntry& e) { e.asize = 3, e.dsize = 4096; });
    // Closes "locked", and the next line closes the root.
    scan.push_back({NcduEvent::Close, {}});
    scan.push_back({NcduEvent::Close, {}});

    TempTree out;
    write_events(scan, out.path("ours.json"));
    run_ok({ncdu, "--ignore-config", "-0", "-e", "-f", out.path("ours.json"), "-o", out.path("again.json")});
    EXPECT_EQ(read_events(out.path("again.json")), scan);
}
