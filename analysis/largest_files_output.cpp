#include "analysis/largest_files_output.h"

#include <dirent.h>

#include <algorithm>

namespace analysis {

std::string kept_path(const KeptTree& tree, std::uint32_t dir) {
    std::vector<std::uint32_t> chain;
    for (std::uint32_t at = dir; at != kKeptNone; at = tree.dir(at).parent) chain.push_back(at);
    std::string path;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        path += tree.name(*it);
        if (path.empty() || path.back() != '/') path += '/';
    }
    return path;
}

bool kept_within(const KeptTree& tree, std::uint32_t dir, std::uint32_t top) {
    for (std::uint32_t at = dir; at != kKeptNone; at = tree.dir(at).parent)
        if (at == top) return true;
    return false;
}

class LargestFilesOutput::Worker : public WorkerOutput {
public:
    Worker(std::size_t limit, bool disk_usage) : heap(limit), disk_usage_(disk_usage) {}
    void directory(const DirEvent&) override {}
    void entry(const EntryEvent& ev) override {
        // find's -type f: links, devices and the like are not files here.
        if (ev.error != 0 || ev.type != DT_REG) return;
        heap.offer(ev.dir, ev.name,
                   FileFacts{disk_usage_ ? ev.allocated : ev.bytes, ev.allocated, ev.mtime, ev.inode, ev.bytes});
    }
    LargestFiles heap;

private:
    bool disk_usage_;
};

std::unique_ptr<WorkerOutput> LargestFilesOutput::begin_worker() {
    return std::make_unique<Worker>(limit_, disk_usage_);
}

void LargestFilesOutput::merge(std::unique_ptr<WorkerOutput> worker) {
    all_.merge(std::move(static_cast<Worker&>(*worker).heap));
}

void LargestFilesOutput::finish() {
    auto list = std::make_shared<LargestFilesList>();
    list->tree = kept_->tree();
    std::vector<LargeFile> files = all_.take_sorted();
    // A file whose directory the count never finished (a stop) has no path.
    for (LargeFile& file : files) file.dir = kept_->index_of(file.dir);
    std::erase_if(files, [](const LargeFile& f) { return f.dir == kKeptNone; });
    const KeptTree& tree = *list->tree;
    order_by_path(files, [&tree](std::uint32_t dir) { return kept_path(tree, dir); });
    list->files = std::move(files);
    list_ = std::move(list);
}

}  // namespace analysis
