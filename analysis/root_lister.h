// The root's search, an entry at a time, for both thread paths: which
// entries make rows (subdirectories, and mount points below the root, which
// count nothing), and that after a stop only the search's first entry is
// still taken. It is most often ".", so no row follows a stop in the parent
// row.
#pragma once

#include <cstdint>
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

    enum class Step { Done, NoRow, Row };
    // Reads the next entry; `row` is filled when it makes one. Done at the
    // search's end, and when `stopped` past its first entry.
    Step next(bool stopped, RootRow& row);

private:
    const platform::MountBoundary* boundary_;
    const CountOptions& options_;
    platform::DirSearch search_;
    std::int64_t entries_ = 0;
    bool done_ = false;
};

}  // namespace analysis
