// One row of a run: its tally as files come in, on whichever thread lists
// part of it, what it adds up to once written, and where finished rows go.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "analysis/count_context.h"
#include "analysis/result_grid.h"
#include "analysis/text_util.h"
#include "platform/dir_search.h"

namespace analysis {

// What one row adds up to.
struct RowSums {
    std::int64_t files = 0;
    std::int64_t bytes = 0;
    bool saturated = false;  // the bytes went past what `bytes` holds
    RowProblems problems;
};

// A row's files and their bytes, and the places that could not be read.
// Files with several links are kept apart and settled when the row is
// written, in search order: each counts in the first row that meets it. The
// one-thread walk keeps one per row, each worker one per directory it lists,
// added to the row's.
class RowTally {
public:
    void file(const platform::EntryFacts& facts, bool links_once) {
        if (links_once && facts.links > 1) {
            links_.emplace_back(FileIdentity{facts.dev, facts.inode}, facts.size);
        } else {
            ++files_;
            bytes_ += static_cast<unsigned __int128>(facts.size);
        }
    }
    void problem(std::string path, int error) { problems_.add(std::move(path), error); }

    // Another part of the same row joins this one.
    void add(RowTally&& part);

    // The row's sums, its files with several links counted only when no
    // earlier row met them (`links_seen`, the run's, then holds them too).
    RowSums settle(std::unordered_set<FileIdentity, FileIdentityHash>& links_seen);

private:
    std::int64_t files_ = 0;
    unsigned __int128 bytes_ = 0;  // past INT64_MAX only until written
    std::vector<std::pair<FileIdentity, std::int64_t>> links_;
    RowProblems problems_;
};

// Where the rows of a run go, in search order: a row's name (and for a
// subdirectory the identity the root's search met) first, its numbers after.
class RowWriter {
public:
    virtual ~RowWriter() = default;
    virtual void begin_row(const std::string& name, DirIdentity id) = 0;
    virtual void end_row(const RowSums& sums, bool parent) = 0;
};

}  // namespace analysis
