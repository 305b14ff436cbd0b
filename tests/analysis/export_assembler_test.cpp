// An export put together from directories that arrive in any order, from any
// thread, is the scan's tree.
#include "analysis/export_assembler.h"

#include <gtest/gtest.h>
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>
#include <thread>

#include "analysis/ncdu_reader.h"
#include "tests/analysis/ncdu_events.h"
#include "tests/support/temp_tree.h"

using namespace analysis;

namespace {

// Builds a random but repeatable tree in memory, feeds it to an ExportAssembler out of order and
// from four threads, writes the result through an NcduWriter and reads it back as events.
// make_tree gives the input and expected_events walks the same tree for the answer; a directory's
// index serves as its DirId. The threads are joined before assembled calls write_to, which returns
// an empty string for a good tree and a text naming the problem otherwise. The last test feeds in
// sets that cannot form one tree.
struct Dir {
    ExportAssembler::DirId parent;
    std::uint32_t order = 0;  // among its parent's subdirectories: by name
    NcduEntry info;
    std::vector<NcduEntry> files;
    std::vector<std::size_t> kids;
};

// A tree of `count` directories under one root, with awkward names, devices
// that change, and some large directories.
std::vector<Dir> make_tree(std::size_t count, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<Dir> dirs(count);
    for (std::size_t i = 0; i < count; ++i) {
        Dir& d = dirs[i];
        // Each parent has a smaller index than its child, so no loop can form, everything hangs
        // from index 0, and the parent's device is already set when it is read below.
        d.parent = i == 0 ? ExportAssembler::kNoParent : rng() % i;
        d.info.name = i == 0 ? "/root" : "d\n\xff" + std::to_string(i);
        // Index 0 is on device 1, each later multiple of 17 starts a device of its own (17 is on
        // 117, 34 on 134), and the rest inherit their parent's, so a change carries down.
        d.info.dev = i == 0 || i % 17 ? (i == 0 ? 1 : dirs[d.parent].info.dev) : 100 + i;
        d.info.asize = 4096;
        d.info.read_error = i % 23 == 5;
        if (i) dirs[d.parent].kids.push_back(i);
        // Indexes 0, 11, 22 and so on get 3000 files, more than one piece of 512 can hold; the
        // others get none to four.
        const std::size_t files = i % 11 == 0 ? 3000 : rng() % 5;
        for (std::size_t f = 0; f < files; ++f) {
            NcduEntry e;
            e.name = "f\"" + std::to_string(f);
            e.dev = d.info.dev;
            e.asize = static_cast<std::int64_t>(rng() % 100000);
            e.dsize = 4096;
            if (f % 7 == 1) e.ino = 9000 + f, e.nlink = 2, e.hlnkc = true;
            if (f % 13 == 2) e.excluded = NcduExcluded::Pattern, e.asize = e.dsize = 0;
            d.files.push_back(e);
        }
    }
    // Ranks can be given only once all the names are set. They follow the names as text, not the
    // indexes: of siblings 2 and 10, directory 10 comes first.
    for (Dir& d : dirs) {
        std::vector<std::size_t> kids = d.kids;
        std::sort(kids.begin(), kids.end(),
                  [&](std::size_t a, std::size_t b) { return dirs[a].info.name < dirs[b].info.name; });
        for (std::uint32_t k = 0; k < kids.size(); ++k) dirs[kids[k]].order = k;
    }
    return dirs;
}

// What the assembler should make of it: each directory's files, then its
// subdirectories in name order.
std::vector<NcduEvent> expected_events(const std::vector<Dir>& dirs) {
    std::vector<NcduEvent> ev;
    std::vector<std::pair<std::size_t, std::size_t>> stack;  // directory, next kid
    auto enter = [&](std::size_t i) {
        ev.push_back({NcduEvent::Open, dirs[i].info});
        for (const NcduEntry& f : dirs[i].files) ev.push_back({NcduEvent::File, f});
        stack.emplace_back(i, 0);
    };
    std::vector<std::vector<std::size_t>> sorted(dirs.size());
    for (std::size_t i = 0; i < dirs.size(); ++i) {
        sorted[i] = dirs[i].kids;
        std::sort(sorted[i].begin(), sorted[i].end(),
                  [&](std::size_t a, std::size_t b) { return dirs[a].info.name < dirs[b].info.name; });
    }
    enter(0);
    while (!stack.empty()) {
        // Both names refer into the stack's top element, and enter may move the stack's storage
        // when it pushes. next++ is done before that push, while the argument is worked out;
        // neither name may be used after the call.
        auto& [dir, next] = stack.back();
        if (next == sorted[dir].size()) {
            ev.push_back({NcduEvent::Close, {}});
            stack.pop_back();
        } else {
            enter(sorted[dir][next++]);
        }
    }
    return ev;
}

// The directory's files as pieces of up to 512, as the workers hand out a
// large folder's.
void add(ExportAssembler& a, const std::vector<Dir>& dirs, std::size_t i) {
    const Dir& d = dirs[i];
    std::string piece;
    for (std::size_t f = 0; f < d.files.size(); ++f) {
        append_ncdu_file(piece, d.files[f], d.info.dev);
        // 3000 files make five full pieces and leave 440 for the call after the loop. That last
        // piece is empty for a directory without files.
        if (f % 512 == 511) a.add_files(i, piece), piece.clear();
    }
    a.add_files(i, piece);
    // The directory itself comes last, so the assembler has to hold files whose directory it has
    // not met yet.
    a.add_dir(i, d.parent, d.info, d.order);
}

std::string assembled(ExportAssembler& a, std::string* text = nullptr) {
    std::FILE* f = std::tmpfile();
    NcduWriter w(fileno(f), {"larchfield", "1.0", 1});
    const std::string problem = a.write_to(w);
    EXPECT_EQ(w.finish(), 0);
    std::string out;
    // The writer wrote through the descriptor, which shares its offset with f, so f must go back
    // to the start before it can read.
    std::rewind(f);
    char buf[65536];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
    std::fclose(f);
    if (text) *text = out;
    return problem;
}

std::size_t entries_in(const std::string& dir) {
    DIR* d = opendir(dir.c_str());
    std::size_t n = 0;
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
    return n;
}

}  // namespace

TEST(ExportAssembler, DirectoriesInAnyOrderFromManyThreadsMakeTheTree) {
    TempTree spool;
    const std::vector<Dir> dirs = make_tree(400, 5);
    std::vector<std::size_t> order(dirs.size());
    // order holds each index once, and thread t takes positions t, t + 4, t + 8 and so on, so each
    // directory is added once, by a single thread.
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(9));

    ExportAssembler a(spool.root());
    ASSERT_EQ(a.error(), 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (std::size_t k = t; k < order.size(); k += 4) add(a, dirs, order[k]);
        });
    }
    for (std::thread& t : threads) t.join();
    // The pieces wait in a file that has no name.
    EXPECT_EQ(entries_in(spool.root()), 0u);

    std::string text;
    ASSERT_EQ(assembled(a, &text), "");
    // One thread added all of a directory's pieces, in file order, so the events must match
    // exactly, the order of the files included.
    EventRecorder r;
    ASSERT_EQ(read_ncdu(text, r), "");
    EXPECT_EQ(r.events, expected_events(dirs));
}

// The files of each directory in name order: the order within one is free.
std::vector<NcduEvent> files_sorted(std::vector<NcduEvent> ev) {
    auto by_name = [](const NcduEvent& a, const NcduEvent& b) { return a.entry.name < b.entry.name; };
    // Sorts each unbroken run of File events and leaves Open and Close in place, so a file that
    // landed in the wrong directory still shows as a difference.
    for (auto run = ev.begin(); run != ev.end();) {
        if (run->kind != NcduEvent::File) {
            ++run;
            continue;
        }
        auto end = std::find_if(run, ev.end(), [](const NcduEvent& e) { return e.kind != NcduEvent::File; });
        std::sort(run, end, by_name);
        run = end;
    }
    return ev;
}

// As a count hands them out: a directory's opening spelt by the thread that
// finished it, followed by the files it still held, and the rest of its
// files from any thread, before or after the opening.
TEST(ExportAssembler, PiecesOfOneDirectoryFromManyThreadsAroundItsOpening) {
    TempTree spool;
    const std::vector<Dir> dirs = make_tree(300, 8);
    // Every directory's files in chunks of up to 512, each chunk a task.
    struct Task {
        std::size_t dir, chunk;  // chunk: the files from chunk * 512; SIZE_MAX: the opening with chunk 0
    };
    std::vector<Task> tasks;
    for (std::size_t i = 0; i < dirs.size(); ++i) {
        // Directory 11 with its 3000 files gives its opening with files 0 to 511, then chunks 1 to
        // 5, the last holding 2560 to 2999. A directory without files still gives its opening.
        tasks.push_back({i, SIZE_MAX});
        for (std::size_t c = 1; c * 512 < dirs[i].files.size(); ++c) tasks.push_back({i, c});
    }
    std::shuffle(tasks.begin(), tasks.end(), std::mt19937(4));

    ExportAssembler a(spool.root());
    auto spell = [&](const Task& t, std::string& text, std::vector<ExportAssembler::Piece>& pieces) {
        const Dir& d = dirs[t.dir];
        const std::size_t from = t.chunk == SIZE_MAX ? 0 : t.chunk * 512;
        const std::size_t to = std::min(d.files.size(), from + 512);
        // text may already hold earlier pieces of the batch, so head and size are measured from
        // here; size takes in the opening as well as the files.
        const std::size_t start = text.size();
        ExportAssembler::Piece p;
        p.dir = static_cast<ExportAssembler::DirId>(t.dir);
        if (t.chunk == SIZE_MAX) {
            append_ncdu_head(text, d.info);
            p.head = static_cast<std::uint32_t>(text.size() - start);
            p.parent = d.parent;
            p.order = d.order;
            p.dev = d.info.dev;
            p.read_error = d.info.read_error;
        }
        for (std::size_t f = from; f < to; ++f) append_ncdu_file(text, d.files[f], d.info.dev);
        p.size = text.size() - start;
        pieces.push_back(p);
    };
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            // Up to three tasks' pieces in one batch, one after another.
            std::string text;
            std::vector<ExportAssembler::Piece> pieces;
            for (std::size_t k = t; k < tasks.size(); k += 4) {
                spell(tasks[k], text, pieces);
                if (pieces.size() == 1 + k % 3 || k + 4 >= tasks.size()) {
                    // The pieces carry sizes, not offsets, and their sizes add up to the length of
                    // text, so the two are handed over and cleared together.
                    a.add_pieces(text, pieces);
                    text.clear();
                    pieces.clear();
                }
            }
        });
    }
    for (std::thread& t : threads) t.join();

    std::string text;
    ASSERT_EQ(assembled(a, &text), "");
    EventRecorder r;
    ASSERT_EQ(read_ncdu(text, r), "");
    EXPECT_EQ(files_sorted(r.events), files_sorted(expected_events(dirs)));
}

TEST(ExportAssembler, SaysWhenTheDirectoriesAreNotOneTree) {
    const std::vector<Dir> dirs = make_tree(5, 1);
    struct Case {
        const char* what;
        std::vector<std::pair<ExportAssembler::DirId, ExportAssembler::DirId>> dirs;  // id, parent
        std::string problem;
    };
    const ExportAssembler::DirId none = ExportAssembler::kNoParent;
    // In the last case there is one root and each parent exists, yet 2 and 3 hang from each other
    // and cannot be reached from 1. Checking roots and parents one by one would not show it.
    const std::vector<Case> cases = {
        {"no root", {{1, 2}, {2, 1}}, "the export has no root"},
        {"two roots", {{1, none}, {2, none}}, "the export has two roots"},
        {"lost parent", {{1, none}, {2, 7}}, "a directory came without its parent"},
        {"a loop beside the root", {{1, none}, {2, 3}, {3, 2}}, "the export's directories do not make one tree"},
    };
    for (const Case& c : cases) {
        ExportAssembler a;
        for (const auto& [id, parent] : c.dirs) a.add_dir(id, parent, dirs[0].info);
        EXPECT_EQ(assembled(a), c.problem) << c.what;
    }
    // A spool directory that cannot be opened shows in error() at once, yet adding to the
    // assembler is still allowed; write_to then gives the reason as text.
    ExportAssembler nowhere("/nonexistent/spool");
    EXPECT_EQ(nowhere.error(), ENOENT);
    nowhere.add_dir(1, none, dirs[0].info);
    nowhere.add_files(1, ",\n{\"name\":\"x\"}");
    EXPECT_EQ(assembled(nowhere), "the export's temporary file failed: No such file or directory");
    ExportAssembler files_only;
    files_only.add_dir(1, none, dirs[0].info);
    // Directory 2 is never added, so its files belong nowhere, though the directories alone make a
    // proper tree.
    files_only.add_files(2, ",\n{\"name\":\"x\"}");
    EXPECT_EQ(assembled(files_only), "a directory's files came without the directory");
}
