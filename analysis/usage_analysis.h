// The usage analysis: counting a directory tree, the usage run that fills the
// result grid, and the sort that reorders it. One UsageAnalysis lives as long
// as the window (or report) that hosts it.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <utility>

#include "platform/dir_search.h"
#include "analysis/count_options.h"
#include "analysis/dir_link.h"
#include "analysis/result_grid.h"
#include "analysis/run_host.h"

namespace analysis {

class UsageAnalysis {
public:
    UsageAnalysis(ResultGrid& grid, RunHost& host, CountOptions options)
        : grid_(grid), host_(host), options_(std::move(options)) {}

    ResultGrid& grid() { return grid_; }
    RunHost& host() { return host_; }
    // What the next run counts with; a run reads them as it starts.
    CountOptions& options() { return options_; }
    const CountOptions& options() const { return options_; }

    // A run or sort started inside the pump of a sort in progress would move
    // rows under it; hosts hold such requests back until this is false.
    bool run_in_progress() const { return run_depth_ > 0; }
    bool sort_in_progress() const { return sort_depth_ > 0; }

private:
    friend void run_usage_report(UsageAnalysis&);
    friend void sort_rows(UsageAnalysis&, int, bool, bool);
    ResultGrid& grid_;
    RunHost& host_;
    CountOptions options_;
    int run_depth_ = 0;
    int sort_depth_ = 0;
};

// A file by its identity, for the files with several links: the device and
// inode pair a directory is known by.
using FileIdentity = DirIdentity;
using FileIdentityHash = DirIdentityHash;

// What lives across the calls of one run.
struct CountContext {
    CountOptions options;
    std::unordered_set<FileIdentity, FileIdentityHash> links_seen;  // only files with several links
    int held_descriptors = -1;                                      // what the walk may keep open; -1: not yet known
    std::int64_t counted_files = 0, counted_bytes = 0;              // the run's running totals, one thread
    int grow_threads_to = 0;  // the pool may grow to this many while its workers wait
};

// Counts the files directly in `directory`, or in its whole subtree, and their
// bytes / 1024. The walk is breadth first through `lists` (emptied first),
// never follows a link and never leaves `boundary` (the directory's own mount
// when null); a `directory` that is not on `boundary` counts nothing.
struct DirLists;
void Count_Dir_Tree(RunHost& host, DirLists& lists, const std::string& directory, std::int64_t& file_count,
                    std::int64_t& size_kb, bool whole_subtree, const platform::MountBoundary* boundary = nullptr,
                    const CountOptions& options = {});

// One usage run, counted with the analysis's options: the parent row, a row
// per subdirectory of the host's root directory, the totals, the "*** Aborted !!" rows after a stop, then the sort.
void run_usage_report(UsageAnalysis& analysis);

// Sorts rows 2 .. RowCount-1 by one column. Asked for while a run is in
// progress it changes nothing: the run sorts at its end by the choice then
// in force, so that every row keeps its own name and numbers.
void Sort_Grid_Column(UsageAnalysis& analysis, int key_column, bool ascending, bool numeric);

// Sorts by whichever key button is checked (name, size, file count, first
// checked wins); nothing when none is.
void Sort_Current_Choice(UsageAnalysis& analysis);

// The same two without the run-in-progress rule: for the run's own sort.
void sort_rows(UsageAnalysis& analysis, int key_column, bool ascending, bool numeric);
void sort_by_choice(UsageAnalysis& analysis);

// The grid's fixed texts: its titles row, the totals row's name, the row of
// the files directly in the root, and what fills a row a stop cut short.
inline constexpr const char* kNameTitle = "Sub-Dir";
inline constexpr const char* kSizeTitle = "Space Used (KB)";
inline constexpr const char* kFileCountTitle = "Num of Files";
inline constexpr const char* kTotalRowName = "Total of all Dirs";
inline constexpr const char* kParentRowName = " <..Parent..>";
inline constexpr const char* kAbortedText = "*** Aborted !!";

// Writes the titles row.
void write_column_titles(ResultGrid& grid);

// Keeps a row's facts and writes the cells that show them: a counted row's
// KB and files (its name is its own), the totals row's name and numbers
// ("??" while not known), the aborted text in all three cells of an aborted
// row. Other rows keep their cells.
void write_row(ResultGrid& grid, int row, RowInfo info);

// The number the numeric sort orders a row by in the size (1) or files (2)
// column: the number its cell shows. That is the row's own number while the
// cell shows it, and otherwise what Digits_Only_Value reads in the text, by
// which the sort has always compared.
std::int64_t numeric_sort_key(const ResultGrid& grid, int column, int row);

}  // namespace analysis
