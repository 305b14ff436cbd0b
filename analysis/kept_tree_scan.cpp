/*
 * Turns the nested open, file and close events of a scan into the flat directory events a count
 * gives, and lets KeptTreeOutput build the tree from them. A stack holds the open directories;
 * files only add to the sums of the innermost one. A directory's event goes out when it closes,
 * since its sums are complete only then, so children are recorded before their parents and the
 * keys given at opening tie them together. All of it passes through a single worker, which
 * finish() merges before the tree is laid out.
 */
#include "analysis/kept_tree_scan.h"

#include "analysis/ncdu_reader.h"
#include "analysis/text_util.h"

namespace analysis {

KeptTreeFromScan::KeptTreeFromScan(bool allocated) : output_(allocated), worker_(output_.begin_worker()) {}

KeptTreeFromScan::~KeptTreeFromScan() = default;

std::string KeptTreeFromScan::path_of(std::string_view name) const {
    std::string path;
    for (const Open& o : open_) {
        if (!path.empty() && path.back() != '/') path += '/';
        path += o.name;
    }
    if (!name.empty()) {
        if (!path.empty() && path.back() != '/') path += '/';
        path += name;
    }
    return path;
}

void KeptTreeFromScan::open_dir(const NcduEntry& dir) {
    Open o;
    o.key = next_key_++;
    o.parent = open_.empty() ? kNoDir : open_.back().key;
    o.order = open_.empty() ? 0 : ++open_.back().entries;
    o.name = dir.name;
    o.id = {dir.dev, dir.ino};
    open_.push_back(std::move(o));
    // Added after the push, so that the path includes this directory's own name.
    if (dir.read_error) open_.back().problems.add(path_of({}), 0);
}

void KeptTreeFromScan::file(const NcduEntry& f) {
    if (open_.empty()) return;
    Open& here = open_.back();
    // Every entry takes a number, even one not counted, so subdirectories and mount points share
    // one sequence in the scan's order.
    ++here.entries;
    if (f.excluded == NcduExcluded::OtherFs || f.excluded == NcduExcluded::KernFs) {
        // Another file system: a directory the count did not enter, with its row.
        DirEvent ev;
        ev.key = next_key_++;
        ev.parent = here.key;
        ev.order = here.entries;
        ev.name = f.name;
        ev.id = {f.dev, f.ino};
        ev.flags = kDirOtherMount;
        worker_->directory(ev);
        return;
    }
    if (f.excluded != NcduExcluded::None) return;
    if (f.read_error) here.problems.add(path_of(f.name), 0);
    ++here.files;
    here.bytes = saturating_add(here.bytes, f.asize);
    here.allocated = saturating_add(here.allocated, f.dsize);
}

void KeptTreeFromScan::close_dir() {
    if (open_.empty()) return;
    const Open& o = open_.back();
    DirEvent ev;
    ev.key = o.key;
    ev.parent = o.parent;
    ev.order = o.order;
    ev.name = o.name;
    ev.id = o.id;
    ev.files = o.files;
    ev.bytes = o.bytes;
    ev.allocated = o.allocated;
    // The event points into the open directory, which is why it is popped only after the worker
    // has taken the event.
    ev.problems = o.problems.count ? &o.problems : nullptr;
    worker_->directory(ev);
    open_.pop_back();
}

std::shared_ptr<const KeptTree> KeptTreeFromScan::finish() {
    while (!open_.empty()) close_dir();  // a scan cut short: what was read
    if (worker_) output_.merge(std::move(worker_));
    output_.finish();
    return output_.tree();
}

std::shared_ptr<const KeptTree> kept_tree_from_scan(int fd, bool allocated, std::string& error, NcduMetadata* meta) {
    KeptTreeFromScan scan(allocated);
    // The tree is finished whether or not reading failed.
    error = read_ncdu(fd, scan);
    if (meta) *meta = scan.metadata();
    return scan.finish();
}

}  // namespace analysis
