// The bounded collection of the largest files: a min-heap of at most `limit`
// entries, so that the smallest kept is at hand for the next file's test.
#include "analysis/largest_files.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace analysis {

namespace {

// The heap's order: the entry that ranks last is on top.
bool heap_less(const LargeFile& a, const LargeFile& b) { return ranks_before(a, b); }

bool ranks_before(std::int64_t size_a, std::uint64_t inode_a, std::string_view name_a, std::uint32_t dir_a,
                  const LargeFile& b) {
    if (size_a != b.facts.size) return size_a > b.facts.size;
    if (inode_a != b.facts.inode) return inode_a < b.facts.inode;
    if (const int c = name_a.compare(b.name); c != 0) return c < 0;
    return dir_a < b.dir;
}

}  // namespace

bool ranks_before(const LargeFile& a, const LargeFile& b) {
    return ranks_before(a.facts.size, a.facts.inode, a.name, a.dir, b);
}

void LargestFiles::offer_slow(std::uint32_t dir, std::string_view name, const FileFacts& facts) {
    if (heap_.size() < limit_) {
        heap_.push_back(LargeFile{dir, std::string(name), facts});
        std::push_heap(heap_.begin(), heap_.end(), heap_less);
        return;
    }
    if (!ranks_before(facts.size, facts.inode, name, dir, heap_.front())) return;
    // The slot that goes is written over, so its name's storage is reused.
    std::pop_heap(heap_.begin(), heap_.end(), heap_less);
    LargeFile& slot = heap_.back();
    slot.dir = dir;
    slot.name.assign(name);
    slot.facts = facts;
    std::push_heap(heap_.begin(), heap_.end(), heap_less);
}

void LargestFiles::merge(LargestFiles&& other) {
    // The larger heap is kept, so that fewer files are offered again.
    if (other.limit_ <= limit_ && heap_.size() < other.heap_.size()) std::swap(heap_, other.heap_);
    for (LargeFile& file : other.heap_) offer(file.dir, file.name, file.facts);
    other.heap_.clear();
}

std::vector<LargeFile> LargestFiles::take_sorted() {
    std::sort_heap(heap_.begin(), heap_.end(), heap_less);
    return std::exchange(heap_, {});
}

void order_by_path(std::vector<LargeFile>& files, const std::function<std::string(std::uint32_t)>& dir_path) {
    struct Keyed {
        std::string path;
        LargeFile file;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(files.size());
    for (LargeFile& file : files) {
        std::string path = dir_path(file.dir);
        path += file.name;
        keyed.push_back({std::move(path), std::move(file)});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.file.facts.size != b.file.facts.size) return a.file.facts.size > b.file.facts.size;
        return a.path < b.path;
    });
    for (std::size_t i = 0; i < files.size(); ++i) files[i] = std::move(keyed[i].file);
}

}  // namespace analysis
