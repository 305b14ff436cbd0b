// One row of a run: its tally as files come in, on whichever thread lists
// part of it, what it adds up to once written, and where finished rows go.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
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
    bool other_file_system = false;  // a mount point below the root: not entered, nothing counted
    // The row's own directory as the count met it (inode 0: not met), for a
    // row whose listing gave no identity.
    DirIdentity id;
};

// A file with several links, as a directory's listing met it.
struct LinkedFile {
    FileIdentity id;
    std::int64_t bytes = 0, allocated = 0;
};

// A row's files and their bytes, and the places that could not be read,
// added a directory at a time. Files with several links are kept apart and
// settled when the row is written, in search order: each counts in the
// first row that meets it. Small: the run holds one for every row counted
// and not yet written, and a row's links and problems, which most rows
// have none of, are held apart.
class RowTally {
public:
    // One directory's files: `bytes` of those with one link (the kind the
    // run counts), and those with several, whose `allocated` counts when
    // `allocated` is set.
    void add_files(std::int64_t files, std::int64_t bytes, std::span<const LinkedFile> links, bool allocated) {
        files_ += files;
        bytes_ = sum(bytes_, static_cast<std::uint64_t>(bytes));
        if (links.empty()) return;
        auto& kept = more().links;
        for (const LinkedFile& f : links) kept.emplace_back(f.id, allocated ? f.allocated : f.bytes);
    }
    void problems(const RowProblems& more_problems) {
        if (more_problems.count) more().problems.add(more_problems);
    }
    // One directory's own sum already went past what a number holds.
    void mark_saturated() { saturated_ = true; }
    // A directory of the row, numbered `key` in the count: the row's own is
    // numbered before any below it.
    void met(std::uint32_t key, DirIdentity id) {
        if (key >= first_key_) return;
        first_key_ = key;
        id_ = id;
    }

    // Another part of the same row joins this one.
    void add(RowTally&& other) {
        files_ += other.files_;
        bytes_ = sum(bytes_, other.bytes_);
        saturated_ = saturated_ || other.saturated_;
        if (other.more_) {
            auto& kept = more().links;
            kept.insert(kept.end(), other.more_->links.begin(), other.more_->links.end());
            more().problems.add(std::move(other.more_->problems));
        }
        met(other.first_key_, other.id_);
    }

    // The row's sums, its files with several links counted only when no
    // earlier row met them (`links_seen`, the run's, then holds them too).
    RowSums settle(std::unordered_set<FileIdentity, FileIdentityHash>& links_seen);

private:
    struct More {
        std::vector<std::pair<FileIdentity, std::int64_t>> links;
        RowProblems problems;
    };
    More& more() {
        if (!more_) more_ = std::make_unique<More>();
        return *more_;
    }
    // Past INT64_MAX the row is saturated, and the exact sum no longer
    // matters: it stops at the largest.
    static std::uint64_t sum(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }
    std::uint64_t bytes_ = 0;
    std::int64_t files_ = 0;
    std::unique_ptr<More> more_;
    DirIdentity id_;
    std::uint32_t first_key_ = ~0u;
    bool saturated_ = false;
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
