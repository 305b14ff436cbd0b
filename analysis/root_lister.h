// The root's search, an entry at a time, for both thread paths: which
// entries make rows (subdirectories, and mount points below the root, which
// count nothing), and that after a stop only the search's first entry is
// still taken. It is most often ".", so no row follows a stop in the parent
// row.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "analysis/count_options.h"
#include "analysis/dir_link.h"
#include "platform/dir_search.h"

namespace analysis {

// A row the root's search gives.
struct RootRow {
    std::string name;
    bool first_entry = false;  // the search's first entry, handled even after a stop
    bool directory = false;    // false: another file system is mounted there
    DirIdentity id;
    std::uint64_t listed_inode = 0;  // the search's d_ino, where `id` was not examined
};

class RootLister {
public:
    RootLister(const DirRef& root, const platform::MountBoundary* boundary, const CountOptions& options);

    bool done() const { return done_; }
    // Entries read so far, rows or not.
    std::int64_t entries() const { return entries_; }

    enum class Step { Done, NoRow, Row, File };
    // Reads the next entry; `row` is filled when it makes one. File: one of
    // the root's own files, not left out (name() and type() tell which).
    // Done at the search's end, and when `stopped` past its first entry.
    Step next(bool stopped, RootRow& row);
    std::string_view name() const { return search_.name(); }
    unsigned char type() const { return search_.type(); }
    // Why the search could not start or went no further; 0 for none.
    int error() const { return search_.error(); }

private:
    const platform::MountBoundary* boundary_;
    const CountOptions& options_;
    platform::DirSearch search_;
    std::int64_t entries_ = 0;
    bool done_ = false;
};

// Rows the root's search found before they could be counted, in the order
// found: while the parent row waits for the whole search, a wide root's
// listing runs far ahead of its rows. Kept small, in blocks mapped apart
// from the heap and unmapped as they are taken, so that their memory is
// gone before the grid fills with rows.
class WaitingRows {
public:
    WaitingRows() = default;
    ~WaitingRows();
    WaitingRows(const WaitingRows&) = delete;
    WaitingRows& operator=(const WaitingRows&) = delete;

    bool empty() const { return blocks_.empty(); }
    // Throws std::bad_alloc when no memory could be had for it.
    void push(const RootRow& row, std::uint32_t order);
    // The oldest; `row` and `order` as pushed.
    void pop(RootRow& row, std::uint32_t& order);

private:
    struct Block;
    std::deque<Block*> blocks_;
};

}  // namespace analysis
