/*
 * Collects the largest regular files of a count and ends with a list whose files point into a tree
 * of directories. Each worker from begin_worker() fills its own heap, merge() pours that into
 * all_, and finish() sorts the survivors, swaps each file's directory key for a tree index and
 * orders them by path. With a kept tree the indexes come from that tree. Without one, merge()
 * holds on to the workers, since name_from_workers() builds a small tree from the names they
 * noted.
 */
#include "analysis/largest_files_output.h"

#include <dirent.h>

#include <algorithm>
#include <string_view>
#include <unordered_map>

namespace analysis {

std::string kept_path(const KeptTree& tree, std::uint32_t dir) {
    std::vector<std::uint32_t> chain;
    // Climbs from `dir` to its top, so the names are joined in reverse. For kKeptNone the chain is
    // empty and so is the path.
    for (std::uint32_t at = dir; at != kKeptNone; at = tree.dir(at).parent) chain.push_back(at);
    std::string path;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        path += tree.name(*it);
        // A top named "/" keeps its single slash: "/" then "usr" gives "/usr/", not "//usr/".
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
    Worker(std::size_t limit, bool disk_usage, bool names) : heap(limit), disk_usage_(disk_usage), names_(names) {}
    void directory(const DirEvent& ev) override {
        if (!names_) return;
        // The offset is taken before the name is appended. An offset stays right when `names`
        // grows and its storage moves, where a pointer would not.
        dirs.push_back({ev.key, ev.parent, static_cast<std::uint32_t>(names.size())});
        names.insert(names.end(), ev.name.begin(), ev.name.end());
        names.push_back('\0');
    }
    void entry(const EntryEvent& ev) override {
        // find's -type f: links, devices and the like are not files here.
        if (ev.error != 0 || ev.type != DT_REG) return;
        heap.offer(ev.dir, ev.name,
                   FileFacts{disk_usage_ ? ev.allocated : ev.bytes, ev.allocated, ev.mtime, ev.inode, ev.bytes});
    }
    LargestFiles heap;
    struct NamedDir {
        DirKey key, parent;
        std::uint32_t name_at;  // in `names`, ended by a NUL
    };
    std::vector<NamedDir> dirs;
    std::vector<char> names;

private:
    bool disk_usage_;
    bool names_;
};

std::unique_ptr<WorkerOutput> LargestFilesOutput::begin_worker() {
    return std::make_unique<Worker>(limit_, disk_usage_, kept_ == nullptr);
}

void LargestFilesOutput::merge(std::unique_ptr<WorkerOutput> worker) {
    all_.merge(std::move(static_cast<Worker&>(*worker).heap));
    // The heap has been emptied by now, but the worker's names are still needed in finish(). With
    // a kept tree the worker is destroyed here.
    if (!kept_) parts_.push_back(std::move(worker));
}

// The files' directories and those above them, as the kept tree would have
// named them: a directory whose parent the count never finished (a stop) is
// a top; a file whose own directory it never finished is left out.
void LargestFilesOutput::name_from_workers(std::vector<LargeFile>& files, KeptTree& tree) {
    struct At {
        std::uint32_t worker = kKeptNone, index = 0;
    };
    std::vector<const Worker*> workers;
    DirKey most_key = 0;
    bool any = false;
    for (const auto& p : parts_) {
        const auto& w = static_cast<const Worker&>(*p);
        workers.push_back(&w);
        for (const Worker::NamedDir& d : w.dirs) most_key = std::max(most_key, d.key);
        any = any || !w.dirs.empty();
    }
    // Indexed by key directly: a highest key of 7 gives 8 slots, and those no worker noted keep
    // kKeptNone. With no directories the table is empty and named() returns null.
    std::vector<At> by_key(any ? static_cast<std::size_t>(most_key) + 1 : 0);
    for (std::uint32_t w = 0; w < workers.size(); ++w)
        for (std::uint32_t i = 0; i < workers[w]->dirs.size(); ++i) by_key[workers[w]->dirs[i].key] = {w, i};
    auto named = [&](DirKey key) -> const Worker::NamedDir* {
        if (key >= by_key.size() || by_key[key].worker == kKeptNone) return nullptr;
        return &workers[by_key[key].worker]->dirs[by_key[key].index];
    };

    // Each directory needed, with its depth below its top.
    struct Needed {
        std::uint32_t depth;
        DirKey key, parent;  // parent kNoDir for a top
    };
    std::unordered_map<DirKey, std::uint32_t> depth_of;
    std::vector<Needed> needed;
    std::vector<DirKey> chain;
    for (const LargeFile& file : files) {
        chain.clear();
        std::uint32_t depth = 0;
        for (DirKey at = file.dir; named(at);) {
            // An earlier file may have placed this directory already. If /a has depth 1, a file in
            // /a/b/c leaves c and b in the chain, and they get 3 and 2.
            if (const auto it = depth_of.find(at); it != depth_of.end()) {
                depth = it->second + 1;
                break;
            }
            chain.push_back(at);
            at = named(at)->parent;
        }
        for (auto it = chain.rbegin(); it != chain.rend(); ++it, ++depth) {
            depth_of.emplace(*it, depth);
            // Depth 0 means the climb ended at a parent nobody noted, so that parent is dropped
            // and the directory becomes a top.
            needed.push_back({depth, *it, depth == 0 ? kNoDir : named(*it)->parent});
        }
    }

    // Laid out a level at a time, each parent's children together.
    std::unordered_map<DirKey, std::uint32_t> index_of;
    std::sort(needed.begin(), needed.end(), [](const Needed& a, const Needed& b) { return a.depth < b.depth; });
    for (auto level = needed.begin(); level != needed.end();) {
        const auto end = std::find_if(level, needed.end(), [&](const Needed& n) { return n.depth != level->depth; });
        // Reads the indexes of the level above, so a level must be added in full before the next
        // is sorted.
        auto parent_index = [&](const Needed& n) { return n.parent == kNoDir ? kKeptNone : index_of.at(n.parent); };
        std::sort(level, end, [&](const Needed& a, const Needed& b) {
            const std::uint32_t pa = parent_index(a), pb = parent_index(b);
            return pa != pb ? pa < pb : a.key < b.key;
        });
        for (auto n = level; n != end; ++n) {
            const Worker::NamedDir& d = *named(n->key);
            const std::string_view name = &workers[by_key[n->key].worker]->names[d.name_at];
            index_of.emplace(n->key, tree.add_named(parent_index(*n), name));
        }
        level = end;
    }
    for (LargeFile& file : files) {
        const auto it = index_of.find(file.dir);
        file.dir = it == index_of.end() ? kKeptNone : it->second;
    }
    // `workers` and the name views point into parts_, so it is cleared only after the last name is
    // read.
    parts_.clear();
}

void LargestFilesOutput::finish() {
    auto list = std::make_shared<LargestFilesList>();
    std::vector<LargeFile> files = all_.take_sorted();
    if (kept_) {
        list->tree = kept_->tree();
        // Until here `dir` is the walk's key; kept_path() below needs the tree's index.
        for (LargeFile& file : files) file.dir = kept_->index_of(file.dir);
    } else {
        auto tree = std::make_shared<KeptTree>();
        name_from_workers(files, *tree);
        list->tree = std::move(tree);
    }
    // A file whose directory the count never finished (a stop) has no path.
    std::erase_if(files, [](const LargeFile& f) { return f.dir == kKeptNone; });
    const KeptTree& tree = *list->tree;
    order_by_path(files, [&tree](std::uint32_t dir) { return kept_path(tree, dir); });
    list->files = std::move(files);
    // Published only when complete; until then list() gives the empty list.
    list_ = std::move(list);
}

}  // namespace analysis
