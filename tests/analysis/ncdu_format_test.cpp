// The export format both ways: what the writer spells, what the reader takes
// and refuses, and scans that come back event for event.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "analysis/ncdu_reader.h"
#include "analysis/ncdu_writer.h"
#include "tests/analysis/ncdu_events.h"

using namespace analysis;

namespace {

// The text the writer makes of `events`.
std::string written(const std::vector<NcduEvent>& events,
                    const NcduMetadata& meta = {"larchfield", "1.0", 1700000000}) {
    // The writer works on the bare descriptor, and the stream serves just for reading back.
    // finish() comes first so that all the text is in the file; rewind then moves the offset the
    // two share back to the start.
    std::FILE* f = std::tmpfile();
    NcduWriter writer(fileno(f), meta);
    replay(events, writer);
    EXPECT_EQ(writer.finish(), 0);
    std::string text;
    std::rewind(f);
    char buf[65536];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
    std::fclose(f);
    return text;
}

// Read through a descriptor, so in the reader's chunks.
std::string read_from_fd(const std::string& text, EventRecorder& out, const NcduReadOptions& options = {}) {
    std::FILE* f = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), f);
    // fflush moves stdio's buffer into the file before the descriptor is read. Writing has left
    // the shared offset at the end, so without the lseek the reader would meet the end of the file
    // at once.
    std::fflush(f);
    lseek(fileno(f), 0, SEEK_SET);
    std::string error = read_ncdu(fileno(f), out, options);
    std::fclose(f);
    return error;
}

// The other fields keep their defaults, so a test sets just those it wants to see in the text or
// the events.
NcduEntry named(std::string name) {
    NcduEntry e;
    e.name = std::move(name);
    return e;
}

// A scan holding the awkward cases: names of any byte but '/' and NUL, a
// device change and back, files with several links, sparse files, sizes at
// the top of the range, read errors, every reason to leave out, odd times.
std::vector<NcduEvent> hostile_scan(unsigned seed, int dirs = 30) {
    // The same seed gives the same scan, so the seed named in a failure is enough to rebuild it.
    std::mt19937 rng(seed);
    auto name = [&] {
        std::string n;
        const int len = 1 + static_cast<int>(rng() % 12);
        for (int i = 0; i < len; ++i) {
            char c;
            // Draws again on the two bytes the reader refuses in names below the root. The rest
            // may form invalid UTF-8, and siblings may get equal names.
            do c = static_cast<char>(rng() % 256);
            while (c == '/' || c == '\0');
            n += c;
        }
        return n;
    };
    std::vector<NcduEvent> ev;
    // The root's name is a path, so it may hold '/', unlike the names below it.
    NcduEntry root = named("/srv/data root\xff");
    root.dev = 2049;
    root.asize = root.dsize = 4096;
    root.has_mtime = true;
    root.mtime = -86400;  // before 1970
    ev.push_back({NcduEvent::Open, root});
    std::uint64_t dev = 2049;
    for (int d = 0; d < dirs; ++d) {
        NcduEntry dir = named(name());
        // The new device stays for the directories that follow. Directory 3 gets 103 inside
        // directory 2, which is still open on 2049; directory 4 then sits in directory 2 as well
        // and must state 103 again, since a missing device means the parent's.
        if (d % 7 == 3) dev = 100 + static_cast<std::uint64_t>(d);  // a mount below
        dir.dev = dev;
        dir.asize = 4096;
        dir.dsize = d % 5 == 0 ? 0 : 4096;
        dir.read_error = d % 9 == 4;
        ev.push_back({NcduEvent::Open, dir});
        for (int f = 0; f < 6; ++f) {
            NcduEntry file = named(name());
            file.dev = dev;
            file.asize = static_cast<std::int64_t>(rng() % 100000);
            // Rounds up to whole blocks of 4096: 0 stays 0, 1 and 4096 both give 4096.
            file.dsize = (file.asize + 4095) / 4096 * 4096;
            // Six files in a directory take six neighbouring cases of the eight, and the start
            // moves with d: directory 0 covers 0 to 5, directory 3 covers 3 to 7 and then 0.
            switch ((d + f) % 8) {
            case 0: file.asize = INT64_MAX, file.dsize = 4096; break;  // sparse
            // hlnkc has to be set along with nlink: the writer spells it true for an entry with
            // several links, so an unset flag would come back changed and fail the comparison.
            case 1:
                file.ino = 5000 + static_cast<std::uint64_t>(f);
                file.nlink = 3;
                file.hlnkc = true;
                break;
            case 2: file.notreg = true; break;
            // The cast value runs from 1 to 4, one for each reason. The sizes drawn above are
            // cleared again.
            case 3: file.excluded = static_cast<NcduExcluded>(1 + rng() % 4), file.asize = file.dsize = 0; break;
            case 4: file.read_error = true; break;
            // has_mtime goes with the value, as 0 and negative times are real ones. The generator
            // yields up to 2^32 - 1, past what a signed 32-bit time can hold.
            case 5: file.has_mtime = true, file.mtime = static_cast<std::int64_t>(rng()); break;
            default: break;
            }
            ev.push_back({NcduEvent::File, file});
        }
        // Every third directory stays open, so the ones after it nest inside. With 30 directories
        // ten remain open here, plus the root.
        if (d % 3 != 2) ev.push_back({NcduEvent::Close, {}});
    }
    // Closes whatever is still open, 11 levels for the default of 30 directories, so that opens
    // and closes balance and the text ends as a complete export.
    while (std::count_if(ev.begin(), ev.end(), [](auto& e) { return e.kind == NcduEvent::Open; }) >
           std::count_if(ev.begin(), ev.end(), [](auto& e) { return e.kind == NcduEvent::Close; })) {
        ev.push_back({NcduEvent::Close, {}});
    }
    return ev;
}

// One directory inside another, `depth` of them counting the root, with a single file in the
// innermost. The loops keep the builder itself from recursing.
std::vector<NcduEvent> deep_chain(int depth) {
    std::vector<NcduEvent> ev;
    for (int i = 0; i < depth; ++i) {
        NcduEntry d = named(i == 0 ? "/deep" : "d");
        d.asize = 4096;
        ev.push_back({NcduEvent::Open, d});
    }
    ev.push_back({NcduEvent::File, named("leaf")});
    for (int i = 0; i < depth; ++i) ev.push_back({NcduEvent::Close, {}});
    return ev;
}

// Checks the shape of a refusal and not its wording: the position comes first and no newline
// appears, even when the input holds one. An empty string, which stands for success, fails this
// check.
bool one_line_error(const std::string& e) {
    return e.rfind("line ", 0) == 0 && e.find(", column ") != std::string::npos && e.find('\n') == std::string::npos;
}

}  // namespace

TEST(NcduWriter, SpellsNamesAndLeavesOutDefaultsAsNcduDoes) {
    NcduEntry root = named("/r");
    root.dev = 7;
    root.asize = root.dsize = 4096;
    // The literal is split after \x01 because a hex escape takes in every hex digit that follows,
    // and "\x01b" would become the single byte 0x1b. The 12 counts the bytes: control characters
    // and 0x7f must be escaped, while 0xff and the UTF-8 pair pass through as they are.
    NcduEntry odd =
        named(std::string("a\x01"
                          "b\"\\c\n\t\x7f\xff\xc3\xa9",
                          12));
    odd.dev = 7;
    odd.asize = 1;
    // hlnkc is left unset on purpose: nlink of 2 alone must bring out "hlnkc":true in the text.
    NcduEntry link = named("l");
    link.dev = 7;
    link.asize = link.dsize = 3;
    link.ino = 42;
    link.nlink = 2;
    // Device 9 differs from the root's 7, so it is spelled here, but not on `inner`, which shares
    // it. `skipped` comes after the close and is back on 7, so its device is left out too; a
    // writer that forgot to return to the parent's device would spell it.
    NcduEntry sub = named("mnt");
    sub.dev = 9;
    sub.read_error = true;
    NcduEntry inner = named("x");
    inner.dev = 9;
    inner.notreg = true;
    inner.has_mtime = true;
    inner.mtime = 5;
    NcduEntry skipped = named("p");
    skipped.dev = 7;
    skipped.excluded = NcduExcluded::OtherFs;
    const std::string text = written({{NcduEvent::Open, root},
                                      {NcduEvent::File, odd},
                                      {NcduEvent::File, link},
                                      {NcduEvent::Open, sub},
                                      {NcduEvent::File, inner},
                                      {NcduEvent::Close, {}},
                                      {NcduEvent::File, skipped},
                                      {NcduEvent::Close, {}}},
                                     {"larchfield", "1.0", 1700000000});
    // Each entry starts a line, while closing brackets join the line before them. The last two
    // close the root directory and the outer array.
    EXPECT_EQ(text,
              "[1,2,{\"progname\":\"larchfield\",\"progver\":\"1.0\",\"timestamp\":1700000000},\n"
              "[{\"name\":\"/r\",\"asize\":4096,\"dsize\":4096,\"dev\":7},\n"
              "{\"name\":\"a\\u0001b\\\"\\\\c\\n\\t\\u007f\xff\xc3\xa9\",\"asize\":1},\n"
              "{\"name\":\"l\",\"asize\":3,\"dsize\":3,\"ino\":42,\"hlnkc\":true,\"nlink\":2},\n"
              "[{\"name\":\"mnt\",\"dev\":9,\"read_error\":true},\n"
              "{\"name\":\"x\",\"notreg\":true,\"mtime\":5}],\n"
              "{\"name\":\"p\",\"excluded\":\"otherfs\"}]]\n");
}

TEST(NcduWriter, SaysWhenTheTextCannotBeWritten) {
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    // On Linux this device opens normally and fails each write with ENOSPC; where it doesn't exist
    // there is nothing to test.
    if (full < 0) GTEST_SKIP() << "no /dev/full";
    NcduWriter writer(full, {});
    replay(hostile_scan(1), writer);
    // The sink's calls return nothing, so a failed write can't stop the replay and shows up here,
    // as the errno value.
    EXPECT_EQ(writer.finish(), ENOSPC);
    close(full);
}

TEST(NcduRoundTrip, HostileScansComeBackEventForEvent) {
    for (unsigned seed = 1; seed <= 20; ++seed) {
        const std::vector<NcduEvent> scan = hostile_scan(seed);
        EventRecorder back;
        // Stops at the first seed that fails, since comparing events after a refused read would
        // just add noise.
        ASSERT_EQ(read_from_fd(written(scan), back), "") << "seed " << seed;
        EXPECT_EQ(back.meta.progname, "larchfield");
        EXPECT_EQ(back.meta.timestamp, 1700000000);
        // Compares whole entries, so it also proves that what the writer leaves out, such as an
        // inherited device, is restored by the reader.
        ASSERT_EQ(back.events, scan) << "seed " << seed;
    }
}

TEST(NcduRoundTrip, ChainTwentyThousandDeepReads) {
    // Well under the reader's default limit of 100000 levels, yet deep enough to strain code that
    // makes a nested call per directory.
    const std::vector<NcduEvent> scan = deep_chain(20000);
    EventRecorder back;
    ASSERT_EQ(read_from_fd(written(scan), back), "");
    EXPECT_EQ(back.events, scan);
}

TEST(NcduReader, TakesAnyValidJsonSpelling) {
    // Whitespace anywhere, numbers in other forms, every escape, keys it does
    // not know with values of any shape, a byte order mark, later additions.
    const std::string text =
        "\xef\xbb\xbf [ 1 , 2 , { \"progname\" : \"x\\/y\" , \"extra\" : [ { } , [ ] , null ] , \"timestamp\" : 1.7e9 "
        "} ,"
        "\r\n\t[ { \"name\" : \"\\/r\" , \"asize\" : 4096.0 , \"dev\" : 3 , \"uid\" : 0 , \"mode\":16877 } ,"
        "{\"name\":\"\\ud83d\\ude00\\u00e9\\u0041\\b\\f\\r\",\"asize\":1E3,\"dsize\":0.4096e4,\"junk\":{\"a\":[1,-2.5e-"
        "3,"
        "true,false,\"s\\\"\"]}},"
        "{\"name\":\"\\ud800lone\\udc00\"},"
        "{\"name\":\"\\ud800\\n\"},"
        "[{\"name\":\"d\",\"dev\":4},{\"name\":\"f\",\"hlnkc\":false,\"excluded\":\"something new\"}],"
        "{\"name\":\"g\",\"mtime\":-5,\"nlink\":1}"
        "] , {\"later\":1} ]\n\n";
    EventRecorder r;
    ASSERT_EQ(read_ncdu(text, r), "");
    EXPECT_EQ(r.meta.progname, "x/y");
    EXPECT_EQ(r.meta.timestamp, 1700000000);
    // Two directories give two opens and two closes, and five files make nine. The extra element
    // after the root directory adds no event.
    ASSERT_EQ(r.events.size(), 9u);
    EXPECT_EQ(r.events[0].entry.name, "/r");
    EXPECT_EQ(r.events[0].entry.asize, 4096);
    // The surrogate pair joins into one character of four bytes. The literal is split because the
    // 'A' would otherwise count as another digit of \xa9.
    EXPECT_EQ(r.events[1].entry.name,
              "\xf0\x9f\x98\x80\xc3\xa9"
              "A\b\f\r");
    EXPECT_EQ(r.events[1].entry.asize, 1000);
    EXPECT_EQ(r.events[1].entry.dsize, 4096);
    EXPECT_EQ(r.events[1].entry.dev, 3u);  // the parent's
    // Surrogates without a partner are kept, each as the three bytes its code point would take:
    // U+D800 gives ed a0 80.
    EXPECT_EQ(r.events[2].entry.name, "\xed\xa0\x80lone\xed\xb0\x80");
    // The escape after a lone high surrogate is no low one, and must still be decoded in its own
    // right and not swallowed.
    EXPECT_EQ(r.events[3].entry.name, "\xed\xa0\x80\n");
    EXPECT_EQ(r.events[4].entry.dev, 4u);
    EXPECT_EQ(r.events[5].entry.dev, 4u);
    // An unknown reason still marks the entry as left out, and is filed under Pattern.
    EXPECT_EQ(r.events[5].entry.excluded, NcduExcluded::Pattern);
    EXPECT_EQ(r.events[6].kind, NcduEvent::Close);
    EXPECT_EQ(r.events[7].entry.mtime, -5);
    EXPECT_TRUE(r.events[7].entry.has_mtime);
}

// Files as ncdu 1.18 and gdu 5.22 write them (with -e, and gdu's own habits:
// directories with only a name and time, the first of a file's links without
// its inode, U+FFFD for bytes that are not UTF-8), written out here so that the
// test needs neither program.
TEST(NcduReader, ReadsNcduAndGduSpellings) {
    const std::string ncdu =
        "[1,2,{\"progname\":\"ncdu\",\"progver\":\"1.18\",\"timestamp\":1798198554},\n"
        "[{\"name\":\"/tmp/nc/t\",\"asize\":4096,\"dsize\":4096,\"dev\":65024,\"uid\":0,\"gid\":0,\"mode\":16877,"
        "\"mtime\":1798198550},\n"
        "{\"name\":\"\xffname\",\"asize\":1,\"dsize\":4096,\"uid\":0,\"gid\":0,\"mode\":33188,\"mtime\":1798198550},\n"
        "{\"name\":\"fifo\",\"uid\":0,\"gid\":0,\"mode\":4516,\"mtime\":1798198550,\"notreg\":true},\n"
        "{\"name\":\"sub\",\"dev\":0,\"excluded\":\"pattern\"},\n"
        "[{\"name\":\"s\",\"asize\":4096,\"dsize\":4096},\n"
        "{\"name\":\"f\",\"asize\":3,\"dsize\":4096,\"ino\":10960872,\"hlnkc\":true,\"nlink\":2},\n"
        "{\"name\":\"g\",\"asize\":3,\"dsize\":4096,\"ino\":10960872,\"hlnkc\":true,\"nlink\":2},\n"
        "[{\"name\":\"deep\",\"asize\":4096,\"dsize\":4096,\"read_error\":true}]]]]";
    EventRecorder n;
    ASSERT_EQ(read_ncdu(ncdu, n), "");
    EXPECT_EQ(n.meta.progname, "ncdu");
    // Three directories give six events, and five files, counting the excluded "sub", make eleven.
    ASSERT_EQ(n.events.size(), 11u);
    EXPECT_EQ(n.events[1].entry.name, "\xffname");
    // Inherited from the root, as this entry has no "dev".
    EXPECT_EQ(n.events[1].entry.dev, 65024u);
    EXPECT_TRUE(n.events[2].entry.notreg);
    EXPECT_EQ(n.events[3].entry.excluded, NcduExcluded::Pattern);
    EXPECT_EQ(n.events[5].entry.ino, 10960872u);
    EXPECT_EQ(n.events[5].entry.nlink, 2u);
    EXPECT_TRUE(n.events[7].entry.read_error);

    const std::string gdu =
        "[1,2,{\"progname\":\"gdu\",\"progver\":\"5.22.0-1+b1\",\"timestamp\":1798198550},\n"
        "[{\"name\":\"/tmp/nc/t\",\"mtime\":1798198550},\n"
        "[{\"name\":\"sub\",\"mtime\":1798198550},\n"
        "{\"name\":\"f\",\"asize\":3,\"dsize\":4096,\"mtime\":1798198550},\n"
        "{\"name\":\"g\",\"asize\":3,\"dsize\":4096,\"mtime\":1798198550,\"ino\":10960872,\"hlnkc\":true},\n"
        "[{\"name\":\"deep\",\"mtime\":1798198550}\n"
        "]],\n"
        "{\"name\":\"\\ufffdname\",\"asize\":1,\"dsize\":4096,\"mtime\":1798198550},\n"
        "{\"name\":\"link\",\"asize\":3,\"mtime\":1798198550,\"notreg\":true},\n"
        "{\"name\":\"fifo\",\"mtime\":1798198550}]]\n";
    EventRecorder g;
    ASSERT_EQ(read_ncdu(gdu, g), "");
    EXPECT_EQ(g.meta.progname, "gdu");
    ASSERT_EQ(g.events.size(), 11u);
    EXPECT_EQ(g.events[3].entry.name, "g");
    // The flag is taken as it stands, though this entry gives no link count.
    EXPECT_TRUE(g.events[3].entry.hlnkc);
    EXPECT_EQ(g.events[7].entry.name, "\xef\xbf\xbdname");
    EXPECT_EQ(g.events[8].entry.asize, 3);
    EXPECT_TRUE(g.events[8].entry.notreg);
}

// `label` becomes part of the test's name, so it must be unique and made of letters, digits and
// underscores. `error` is the complete message, position included.
struct BadFile {
    const char* label;
    std::string text;
    std::string error;
};

class NcduReaderRefuses : public testing::TestWithParam<BadFile> {};

// The same text is read whole from memory and then through a descriptor; both must report the same
// position, so line and column can't depend on how the input was cut up. Events delivered before
// the refusal aren't checked.
TEST_P(NcduReaderRefuses, WithOneLineNamingWhere) {
    EventRecorder r;
    EXPECT_EQ(read_ncdu(GetParam().text, r), GetParam().error);
    EventRecorder chunked;
    EXPECT_EQ(read_from_fd(GetParam().text, chunked), GetParam().error);
}

// Leaves the root directory and the outer array open. The second line is 14 characters long, so in
// the cases below an appended comma is column 15 and the entry after it starts at column 16.
const std::string kHead = "[1,2,{},\n[{\"name\":\"/r\"}";

// Faults in a finished name are reported at the entry's '{', column 16; others at the character or
// value that breaks the rule. In "BadNumber" the 0 at column 36 is a whole number by itself, so
// the 1 at column 37 is refused. "HugeNumber" is 2^64, one more than 64 unsigned bits hold.
INSTANTIATE_TEST_SUITE_P(
    Cases, NcduReaderRefuses,
    testing::Values(
        BadFile{"Empty", "", "line 1, column 1: the file ends where '[' (the start of an ncdu export) was expected"},
        BadFile{"NotJson", "garbage", "line 1, column 1: expected '[' (the start of an ncdu export)"},
        BadFile{"OtherJson", "{\"a\":1}", "line 1, column 1: expected '[' (the start of an ncdu export)"},
        BadFile{"MajorVersion", "[2,0,{},[{\"name\":\"/\"}]]", "line 1, column 3: not major version 1 of the format"},
        BadFile{"Truncated", kHead + ",\n{\"name\":\"a\",\"asize\":1",
                "line 3, column 22: the file ends where ',' or '}' was expected"},
        BadFile{"TruncatedInName", kHead + ",\n{\"name\":\"ab",
                "line 3, column 12: the file ends where the string's closing '\"' was expected"},
        BadFile{"Unclosed", kHead + "\n", "line 3, column 1: the file ends where ',' or ']' was expected"},
        BadFile{"NoName", kHead + ",{\"asize\":1}]]", "line 2, column 16: an entry without a \"name\""},
        BadFile{"EmptyName", kHead + ",{\"name\":\"\"}]]", "line 2, column 16: an entry with an empty \"name\""},
        BadFile{"SlashInName", kHead + ",{\"name\":\"a/b\"}]]", "line 2, column 16: a \"name\" holding '/'"},
        BadFile{"ZeroInName", kHead + ",{\"name\":\"a\\u0000\"}]]",
                "line 2, column 16: a \"name\" holding a zero byte"},
        BadFile{"RawNewlineInName", kHead + ",{\"name\":\"a\nb\"}]]",
                "line 2, column 26: a control character inside a string (it must be escaped)"},
        BadFile{"BadEscape", kHead + ",{\"name\":\"a\\x\"}]]",
                "line 2, column 27: expected an escape: one of \\\" \\\\ \\/ \\b \\f \\n \\r \\t \\u"},
        BadFile{"BadHex", kHead + ",{\"name\":\"\\u12g4\"}]]",
                "line 2, column 29: expected four hexadecimal digits after \\u"},
        BadFile{"NegativeSize", kHead + ",{\"name\":\"a\",\"asize\":-1}]]",
                "line 2, column 36: \"asize\" cannot be below 0"},
        BadFile{"HugeNumber", kHead + ",{\"name\":\"a\",\"ino\":18446744073709551616}]]",
                "line 2, column 34: the number of \"ino\" is out of range"},
        BadFile{"BadNumber", kHead + ",{\"name\":\"a\",\"asize\":01}]]", "line 2, column 37: expected ',' or '}'"},
        BadFile{"StringSize", kHead + ",{\"name\":\"a\",\"asize\":\"1\"}]]", "line 2, column 36: expected a number"},
        BadFile{"BadBoolean", kHead + ",{\"name\":\"a\",\"hlnkc\":1}]]",
                "line 2, column 36: expected true or false for \"hlnkc\""},
        BadFile{"NumberInDir", kHead + ",3]]", "line 2, column 16: expected '{' or '['"},
        BadFile{"DirWithoutInfo", kHead + ",[]]]", "line 2, column 17: expected the directory's own '{'"},
        BadFile{"TrailingComma", kHead + ",]]", "line 2, column 16: expected '{' or '['"},
        BadFile{"AfterTheEnd", kHead + "]] x", "line 2, column 18: expected the end of the file"},
        BadFile{"BadJunk", kHead + ",{\"name\":\"a\",\"junk\":[1,}]]]", "line 2, column 38: expected a value"}),
    [](const testing::TestParamInfo<BadFile>& info) { return info.param.label; });

TEST(NcduReader, RefusesNestingPastItsLimitWithoutDeepCalls) {
    NcduReadOptions options;
    options.max_depth = 1000;
    EventRecorder r;
    std::string chain = written(deep_chain(1001));
    EXPECT_EQ(read_ncdu(chain, r, options), "line 1002, column 2: directories nested deeper than 1000 levels");
    // At the default, a million levels of directories and of a value it skips.
    std::string dirs = "[1,2,{},";
    for (int i = 0; i < 1000000; ++i) dirs += "[{\"name\":\"d\"},";
    // The header is 8 characters and each level 14, so 100000 levels end at column 1400008. The
    // next '[' is at 1400009 and the error just past it. `r` still holds events from the read
    // before, which is harmless as errors alone are compared.
    EXPECT_EQ(read_ncdu(dirs, r), "line 1, column 1400010: directories nested deeper than 100000 levels");
    std::string junk = kHead + ",{\"name\":\"a\",\"junk\":" + std::string(1000000, '[');
    // The first '[' of the value is at column 35, so column 100034 is the 100000th of them. The
    // input is never closed, but the limit is met long before its end.
    EXPECT_EQ(read_ncdu(junk, r), "line 2, column 100034: nested deeper than 100000 levels");
}

// No input makes it crash or hang: each ends in success or the one-line error.
TEST(NcduReader, SurvivesAnyBytes) {
    // Four directories keep the text short, as the loop below reads it again for every possible
    // length.
    const std::string valid = written(hostile_scan(3, 4));
    for (std::size_t len = 0; len < valid.size(); ++len) {
        EventRecorder r;
        const std::string error = read_ncdu(std::string_view(valid).substr(0, len), r);
        // Only the last newline may go.
        if (len + 1 < valid.size()) {
            EXPECT_TRUE(one_line_error(error)) << len << ": " << error;
        }
    }
    std::mt19937 rng(7);
    // Mostly characters with a meaning in JSON, so random text gets further into the parser than
    // random bytes would. The draws use sizeof minus 1 to leave out the closing zero.
    const char alphabet[] = "[]{},:\"\\u0123456789.eE-+truefalsnl \n\xff\x80";
    for (int round = 0; round < 3000; ++round) {
        std::string text = valid;
        const int edits = 1 + static_cast<int>(rng() % 8);
        for (int i = 0; i < edits; ++i) {
            const std::size_t at = rng() % text.size();
            switch (rng() % 3) {
            case 0: text[at] = static_cast<char>(rng() % 256); break;
            // erase stops at the end of the text, so a count of 4 at the last byte removes just
            // one.
            case 1: text.erase(at, 1 + rng() % 4); break;
            default: text.insert(at, 1, alphabet[rng() % (sizeof alphabet - 1)]); break;
            }
            // Keeps the next edit from taking a remainder by a size of zero.
            if (text.empty()) text = "[";
        }
        // A third of the rounds drop the edited text for up to 199 characters from the alphabet,
        // possibly none.
        if (round % 3 == 0) {
            text.clear();
            const int len = static_cast<int>(rng() % 200);
            for (int i = 0; i < len; ++i) text += alphabet[rng() % (sizeof alphabet - 1)];
        }
        EventRecorder r;
        const std::string error = read_ncdu(text, r);
        // Some edits leave a valid export, for instance a changed letter inside a name, so success
        // is accepted as well.
        if (!error.empty()) {
            EXPECT_TRUE(one_line_error(error)) << error;
        }
    }
}
