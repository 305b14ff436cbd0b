// larchfield-report --largest against find on the same tree: the same files,
// sizes and order at every thread count.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <tuple>

#include <gtest/gtest.h>

#include "tests/support/run_program.h"
#include "tests/support/temp_tree.h"

namespace {

// Both find and the report go through here, so one setting of as_user decides what both may read.
// By default root's capabilities are dropped, since root would walk into the mode 0 folder and the
// lists would then hold its file.
ProgramResult run(std::vector<std::string> argv, bool as_user = true) {
    ProgramRun r;
    r.argv = std::move(argv);
    r.without_root_capabilities = as_user;
    return run_program(r);
}

// One row of either list. Equality leaves the inode out because the csv has no such column: rows
// from by_report keep inode 0, while by_find needs the real one to break ties.
struct Listed {
    std::int64_t size = 0;
    std::uint64_t inode = 0;
    std::string path;
    bool operator==(const Listed& o) const { return size == o.size && path == o.path; }
};
std::ostream& operator<<(std::ostream& os, const Listed& l) { return os << l.size << ' ' << l.path; }

// With no slash rfind gives npos, and npos + 1 wraps to 0, so the whole string is the name.
std::string base_name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// find's regular files, cut to `limit` as the report cuts (larger first, then
// the lower inode, then the name), shown larger first, then by path.
std::vector<Listed> by_find(const std::string& root, std::size_t limit, bool disk_usage) {
    // The path is printed last so that it may hold spaces; %b counts blocks of 512 bytes, hence
    // the factor below.
    const ProgramResult f = run({"/usr/bin/find", root, "-xdev", "-type", "f", "-printf", "%s %b %i %p\\n"});
    std::vector<Listed> files;
    std::istringstream in(f.out);
    std::int64_t size = 0, blocks = 0;
    std::uint64_t inode = 0;
    std::string path;
    // in.get() takes the one space after the inode, which getline would otherwise put in front of
    // the path.
    while (in >> size >> blocks >> inode && in.get() && std::getline(in, path))
        files.push_back({disk_usage ? blocks * 512 : size, inode, path});
    // This order only decides who survives the cut. Two links to one file tie on size and inode,
    // so the name decides: at limit 1 by disk usage, full/data stays and a/linked goes, as "data"
    // sorts before "linked".
    std::sort(files.begin(), files.end(), [](const Listed& a, const Listed& b) {
        return std::tuple(-a.size, a.inode, base_name(a.path), a.path) <
               std::tuple(-b.size, b.inode, base_name(b.path), b.path);
    });
    if (files.size() > limit) files.resize(limit);
    // Sorting by path must wait until after the cut, or ties at the limit would keep other files
    // than the report does.
    std::sort(files.begin(), files.end(), [](const Listed& a, const Listed& b) {
        return std::tuple(-a.size, a.path) < std::tuple(-b.size, b.path);
    });
    return files;
}

// The csv's size and path columns (the paths here hold no quotes or breaks).
std::vector<Listed> by_report(const std::string& csv) {
    std::vector<Listed> files;
    std::istringstream in(csv);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "size,bytes,allocated,mtime,path");
    while (std::getline(in, line)) {
        std::size_t at = 0;
        Listed l;
        // stoll stops at the first comma, so it reads just the leading size column.
        l.size = std::stoll(line);
        // Steps past four commas and no more, so a comma in the path stays in it. In
        // "10,10,4096,5,/r/f" at goes 3, 6, 11, 13, and the path is "/r/f".
        for (int comma = 0; comma < 4; ++comma) at = line.find(',', at) + 1;
        l.path = line.substr(at);
        files.push_back(l);
    }
    return files;
}

class ReportLargest : public testing::TestWithParam<int> {};

TEST_P(ReportLargest, ListsWhatFindFinds) {
    TempTree t;
    t.file("sparse/hole", 50 << 20);  // large, and no block allocated
    t.write("full/data", std::string(300000, 'x'));
    t.write("full/small", "abc");
    t.file("a/b/c/deep", 123456);
    ASSERT_EQ(::link(t.path("full/data").c_str(), t.path("a/linked").c_str()), 0);
    ASSERT_EQ(::link(t.path("a/b/c/deep").c_str(), t.path("sparse/deep2").c_str()), 0);
    // Equal sizes, more than the limit can take, in many folders.
    for (int i = 0; i < 30; ++i) t.write("same/" + std::to_string(i % 4) + "/f" + std::to_string(i), "0123456789");
    t.symlink("a/link-to-data", "../full/data");
    t.file("locked/inside", 999999);
    ASSERT_EQ(::chmod(t.path("locked").c_str(), 0), 0);
    // Four single files, two hard links and thirty equal ones make 36. This checks the reference
    // list itself, before the report is held against it.
    ASSERT_EQ(by_find(t.root(), 1000, false).size(), 36u) << "every link, no symbolic link, nothing locked";
    const std::string threads = "--threads=" + std::to_string(GetParam());
    for (const bool disk_usage : {false, true})
        for (const std::size_t limit : {std::size_t{1}, std::size_t{12}, std::size_t{1000}}) {
            std::vector<std::string> args{LARCH_REPORT_BINARY, "-q",        threads,
                                          "--format=csv",      "--largest", std::to_string(limit)};
            if (disk_usage) args.push_back("--disk-usage");
            args.push_back(t.root());
            const ProgramResult r = run(args);
            // An unreadable folder makes the status 1, yet the list of everything else must still
            // be complete.
            EXPECT_EQ(r.status, 1) << "the locked folder is named: " << r.err;
            EXPECT_NE(r.err.find("locked"), std::string::npos) << r.err;
            EXPECT_EQ(by_report(r.out), by_find(t.root(), limit, disk_usage))
                << "limit " << limit << (disk_usage ? " disk usage" : "");
        }
    ::chmod(t.path("locked").c_str(), 0700);
}

// The tree has twelve folders with its root, so 64 threads are more than there are folders to
// read.
INSTANTIATE_TEST_SUITE_P(Threads, ReportLargest, testing::Values(1, 2, 8, 64));

// Names as each format writes them: escaped on a terminal, raw in csv,
// JSON-escaped in json; -h and --disk-usage as for the rows.
TEST(ReportLargestFormats, WritesNamesAndSizesAsTheRowsDo) {
    TempTree t;
    // The line break, comma and escape byte each need different treatment in the three formats.
    t.write("a\nb,\x1b[1m", std::string(2048, 'x'));
    t.file("hole", 1536);
    const ProgramResult table = run({LARCH_REPORT_BINARY, "-q", "-h", "--largest=5", t.root()});
    EXPECT_EQ(table.status, 0) << table.err;
    std::istringstream lines(table.out);
    std::string title, first, second;
    std::getline(lines, title);
    std::getline(lines, first);
    std::getline(lines, second);
    EXPECT_EQ(title.substr(0, title.find("  ")), "Space Used");
    // The size is right-aligned in ten columns: 2048 / 1024 gives 2.0K, and 1536 / 1024 gives 1.5K
    // for the second row.
    EXPECT_EQ(first.substr(0, 10), "      2.0K") << first;
    EXPECT_NE(first.find(t.root() + "a\\x0ab,\\x1b[1m"), std::string::npos) << first;
    EXPECT_EQ(second.substr(0, 10), "      1.5K") << second;
    const ProgramResult csv = run({LARCH_REPORT_BINARY, "-q", "--format=csv", "--disk-usage", "--largest=5", t.root()});
    // The 2048 bytes written are expected to occupy 4096, so this relies on the temporary folder's
    // file system allocating in such units.
    EXPECT_NE(csv.out.find(",2048,4096,"), std::string::npos) << csv.out;
    EXPECT_NE(csv.out.find("\"" + t.root() + "a\nb,\x1b[1m\"\n"), std::string::npos) << csv.out;
    // Under --disk-usage the first column is the allocated size, 0 for the hole, while the bytes
    // column still says 1536.
    EXPECT_NE(csv.out.find("0,1536,0,"), std::string::npos) << "the sparse file last by disk usage";
    const ProgramResult json = run({LARCH_REPORT_BINARY, "-q", "--format=json", "--largest=1", t.root()});
    EXPECT_NE(json.out.find("\"files\": [{\"path\": \"" + t.root() +
                            "a\\nb,\\u001b[1m\", \"size\": 2048, \"bytes\": 2048"),
              std::string::npos)
        << json.out;
    // A limit of zero or one that is no number is refused with status 2, apart from the 1 given
    // for a folder that cannot be read.
    EXPECT_EQ(run({LARCH_REPORT_BINARY, "--largest=0", t.root()}).status, 2);
    EXPECT_EQ(run({LARCH_REPORT_BINARY, "--largest=x", t.root()}).status, 2);
}

}  // namespace
