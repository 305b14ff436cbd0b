// What the walk hands out as it counts, in the manner of ncdu's dir_output:
// each directory once it is finished, and, to an output that asks, each
// entry of a directory that is not one. The rows' tally is one output, the
// kept tree another; a new one needs no change to the walk.
//
// Threads. The walk calls an output from several threads:
// - begin_worker(), merge() and finish() on the thread that started the
//   count, never two at once; begin_worker() before the worker it is for
//   runs, merge() once per worker after that worker has ended.
// - WorkerOutput's calls on the one thread it was begun for: no lock needed.
//   Different workers' WorkerOutputs are called at the same time.
// - begin_row() and end_row() on the starting thread, while workers go on
//   with other rows; end_row() after every directory of that row has been
//   given to some WorkerOutput (the row's last task ended).
// A worker left behind at a stop (stuck in the kernel) is never merged, and
// the output may be called by it later still: what a WorkerOutput touches
// must live as long as the output, which the walk keeps alive for it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "analysis/dir_link.h"
#include "analysis/row_tally.h"

namespace analysis {

// A directory's number in one count: dense from 0, in no particular order.
using DirKey = std::uint32_t;
constexpr DirKey kNoDir = ~DirKey{0};

enum DirFlags : std::uint8_t {
    kDirOtherMount = 1,  // another file system: not entered
    kDirExcluded = 2,    // left out by an exclude pattern: not entered
    kDirNotRead = 4,     // could not be opened or read: its problem says why
};

struct DirEvent {
    DirKey key = kNoDir;
    DirKey parent = kNoDir;   // kNoDir for a directory the count started at
    std::uint32_t order = 0;  // its place among the entries of its parent's listing
    int row = 0;              // the run's row it counts in (0: the parent row)
    std::string_view name;    // a start's full path, else one name
    DirIdentity id;           // inode 0 when not known (a directory left out)
    // Its own files (every entry but a directory), their apparent and
    // allocated bytes, and among them those with several links.
    std::int64_t files = 0, bytes = 0, allocated = 0;
    // The directory's own apparent and allocated bytes, which no row counts
    // (an export gives them); 0 for one not opened, and perhaps in a count
    // none of whose outputs wants them.
    std::int64_t own_size = 0, own_allocated = 0;
    // The sum went past what the number holds, which then is the largest.
    bool bytes_saturated = false, allocated_saturated = false;
    std::span<const LinkedFile> links;      // only when the count takes links once
    const RowProblems* problems = nullptr;  // null: none
    std::uint8_t flags = 0;
};

// An entry that is not a directory, as examined.
struct EntryEvent {
    DirKey dir = kNoDir;
    std::string_view name;
    unsigned char type = 0;  // its d_type
    std::int64_t bytes = 0, allocated = 0;
    std::uint64_t inode = 0, links = 1;
    std::int64_t mtime = 0;  // seconds
    int error = 0;           // it could not be examined: the rest is 0
};

class WorkerOutput {
public:
    virtual ~WorkerOutput() = default;
    virtual void directory(const DirEvent& dir) = 0;
    // Only for an output whose wants_entries() is true; an entry may come
    // before or after its directory's event, from any worker.
    virtual void entry(const EntryEvent&) {}
};

class DirOutput {
public:
    virtual ~DirOutput() = default;
    // Asked once as the count starts; false costs nothing per file.
    virtual bool wants_entries() const { return false; }
    // The directories' own sizes in their events: each directory is then
    // examined once open, a call more per directory.
    virtual bool wants_dir_sizes() const { return false; }
    virtual std::unique_ptr<WorkerOutput> begin_worker() = 0;
    virtual void merge(std::unique_ptr<WorkerOutput> /*worker*/) {}
    // `other_file_system`: the row is a mount point below the root, which
    // the walk does not enter.
    virtual void begin_row(int /*row*/, const std::string& /*name*/, const DirIdentity& /*id*/,
                           bool /*other_file_system*/) {}
    // `counted` false: a row begun after a stop, which counts as nothing.
    virtual void end_row(int /*row*/, bool /*parent*/, bool /*counted*/) {}
    // Every worker merged or left behind.
    virtual void finish() {}
};

}  // namespace analysis
