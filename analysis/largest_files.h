// The largest files of a count: a bounded collection per worker, merged when
// the count ends, so that its memory depends on the limit and never on the
// number of files counted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace analysis {

inline constexpr std::size_t kLargestFilesLimit = 1000;

// What the walk knows of a file when it meets it.
struct FileFacts {
    std::int64_t size = 0;  // the size the count counts, by which files rank
    std::int64_t allocated = 0;
    std::int64_t mtime = 0;  // seconds since the epoch
    std::uint64_t inode = 0;
    std::int64_t apparent = 0;
};

struct LargeFile {
    std::uint32_t dir = 0;  // the directory holding it, an index into the kept tree
    std::string name;
    FileFacts facts;
};

// The order that decides which files are kept: larger first, then by inode,
// name and directory. Sizes and inodes are the file system's, so at the
// limit's edge the same files are kept whichever worker met them first and
// however many workers there were.
bool ranks_before(const LargeFile& a, const LargeFile& b);

class LargestFiles {
public:
    explicit LargestFiles(std::size_t limit = kLargestFilesLimit) : limit_(limit) {}

    // Once full, a file smaller than the smallest kept costs one comparison;
    // one that is kept reuses the slot it replaces.
    void offer(std::uint32_t dir, std::string_view name, const FileFacts& facts) {
        if (heap_.size() == limit_ && (limit_ == 0 || facts.size < heap_.front().facts.size)) return;
        offer_slow(dir, name, facts);
    }

    // Another worker's files, taken into this one.
    void merge(LargestFiles&& other);

    std::size_t size() const { return heap_.size(); }
    std::size_t limit() const { return limit_; }

    // The files kept, in `ranks_before` order; leaves this empty.
    std::vector<LargeFile> take_sorted();

private:
    void offer_slow(std::uint32_t dir, std::string_view name, const FileFacts& facts);

    std::size_t limit_;
    std::vector<LargeFile> heap_;  // a min-heap: front() is the first to go
};

// The order a user reads: larger first, equal sizes by their paths' bytes.
// `dir_path` gives a directory's path with its trailing '/'; it is asked once
// per file.
void order_by_path(std::vector<LargeFile>& files, const std::function<std::string(std::uint32_t)>& dir_path);

}  // namespace analysis
