// The kept tree, built from the count's directory events: each worker
// appends records of its own, and the end of the count lays them out
// breadth first, children in search order, and adds the subtrees up.
#include "analysis/kept_tree.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "analysis/text_util.h"

namespace analysis {

namespace {

struct Record {
    DirKey key = kNoDir, parent = kNoDir;
    std::uint32_t order = 0;
    std::uint32_t name_at = 0;  // in the worker's arena
    std::int64_t files = 0, bytes = 0, allocated = 0;
    std::uint64_t dev = 0, inode = 0;
    std::uint32_t problems = 0;
    std::uint8_t flags = 0;
};

struct FirstProblem {
    DirKey key;
    int error;
    std::string path;
};

// Clamps at the top only, for counts that are never negative. Callers widen to 64 bits before
// adding, so two 32-bit counts cannot wrap on the way in.
std::uint32_t saturated_u32(std::int64_t n) { return n > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<std::uint32_t>(n); }

}  // namespace

class KeptTreeOutput::Worker : public WorkerOutput {
public:
    // Copies all it needs out of the event, name and first problem included, so nothing here
    // points into the caller's memory afterwards. Records arrive in whatever order directories
    // finish, and a child may well come before its parent; finish() sorts that out by key.
    void directory(const DirEvent& ev) override {
        Record r;
        r.key = ev.key;
        r.parent = ev.parent;
        r.order = ev.order;
        r.name_at = static_cast<std::uint32_t>(names.size());
        names.insert(names.end(), ev.name.begin(), ev.name.end());
        names.push_back('\0');
        r.files = ev.files;
        r.bytes = ev.bytes;
        r.allocated = ev.allocated;
        r.dev = ev.id.dev;
        r.inode = ev.id.inode;
        r.flags = ev.flags;
        if (ev.problems) {
            r.problems = saturated_u32(ev.problems->count);
            problems.push_back({ev.key, ev.problems->first_error, ev.problems->first_path});
        }
        records.push_back(r);
    }
    std::vector<Record> records;
    std::vector<char> names;
    std::vector<FirstProblem> problems;
};

std::unique_ptr<WorkerOutput> KeptTreeOutput::begin_worker() { return std::make_unique<Worker>(); }

void KeptTreeOutput::merge(std::unique_ptr<WorkerOutput> worker) { parts_.push_back(std::move(worker)); }

// Numbers every record across the workers, links them by key, groups the children, walks breadth
// first to give each its final index, then fills the directories and adds the subtrees up. The
// steps depend on each other: sums and lookups rely on the final order, and the workers' records
// are read until the last of them.
void KeptTreeOutput::finish() {
    KeptTree& t = *tree_;
    // Each record stays in its worker's array, named by one number here: a
    // joined copy would be the largest thing a big count holds at its end.
    struct At {
        std::uint32_t worker, index;
    };
    std::vector<const Worker*> workers;
    std::vector<std::uint32_t> name_base;
    std::vector<At> at_of;
    std::vector<FirstProblem> firsts;
    std::size_t total = 0, name_bytes = 0;
    for (const auto& p : parts_) {
        const auto& w = static_cast<const Worker&>(*p);
        total += w.records.size();
        name_bytes += w.names.size();
    }
    at_of.reserve(total);
    t.names_.reserve(name_bytes);
    DirKey most_key = 0;
    for (auto& p : parts_) {
        auto& w = static_cast<Worker&>(*p);
        const auto worker = static_cast<std::uint32_t>(workers.size());
        workers.push_back(&w);
        // Where this worker's names will start in the joined arena. If the first worker's names
        // take 10 bytes, the second's base is 10, and its name at offset 4 ends up at 14.
        name_base.push_back(static_cast<std::uint32_t>(t.names_.size()));
        for (std::size_t i = 0; i < w.records.size(); ++i) {
            most_key = std::max(most_key, w.records[i].key);
            at_of.push_back({worker, static_cast<std::uint32_t>(i)});
        }
        t.names_.insert(t.names_.end(), w.names.begin(), w.names.end());
        // Swapping with an empty vector gives the memory back, which clear() would not, so the
        // names are not held twice for all the workers at once.
        std::vector<char>().swap(w.names);
        for (FirstProblem& f : w.problems) firsts.push_back(std::move(f));
    }
    // Set before the early return, so that a count with no directories still hands out this tree,
    // with its choice of sizes, through tree().
    done_ = true;
    if (at_of.empty()) {
        parts_.clear();
        return;
    }
    auto record = [&](std::size_t i) -> const Record& { return workers[at_of[i].worker]->records[at_of[i].index]; };

    const std::size_t n = at_of.size();
    // A direct table from key to record number, as long as the largest key. kKeptNone marks a key
    // that no record has.
    std::vector<std::uint32_t> by_key(static_cast<std::size_t>(most_key) + 1, kKeptNone);
    for (std::size_t i = 0; i < n; ++i) by_key[record(i).key] = static_cast<std::uint32_t>(i);
    // A parent that left no record gives kKeptNone, and its child then becomes a top instead of
    // being lost.
    auto parent_of = [&](const Record& r) { return r.parent < by_key.size() ? by_key[r.parent] : kKeptNone; };

    // Children of each record, in search order.
    std::vector<std::uint32_t> first(n + 1, 0);
    std::vector<std::uint32_t> tops;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t p = parent_of(record(i));
        // Counted one place further on, so that the running sum below turns counts into starting
        // places. With four records having 2, 0, 1 and 0 children, first goes from 0 2 0 1 0 to 0
        // 2 2 3 3: record 2's children are kids[2] up to, not including, kids[3].
        if (p == kKeptNone) tops.push_back(static_cast<std::uint32_t>(i));
        else ++first[p + 1];
    }
    for (std::size_t i = 0; i < n; ++i) first[i + 1] += first[i];
    std::vector<std::uint32_t> kids(first[n]);
    {
        // A moving copy of the starting places; first itself must stay intact, as the sort and the
        // walk below take their ranges from it.
        std::vector<std::uint32_t> fill(first.begin(), first.end() - 1);
        for (std::size_t i = 0; i < n; ++i)
            if (const std::uint32_t p = parent_of(record(i)); p != kKeptNone)
                kids[fill[p]++] = static_cast<std::uint32_t>(i);
    }
    auto by_order = [&](std::uint32_t a, std::uint32_t b) { return record(a).order < record(b).order; };
    for (std::size_t i = 0; i < n; ++i)
        if (first[i + 1] - first[i] > 1) std::sort(kids.begin() + first[i], kids.begin() + first[i + 1], by_order);
    std::sort(tops.begin(), tops.end(),
              [&](std::uint32_t a, std::uint32_t b) { return record(a).key < record(b).key; });

    // Breadth first: a parent's children together, parents in order.
    std::vector<std::uint32_t> layout(tops);
    layout.reserve(n);
    std::vector<std::uint32_t> index_of(n, kKeptNone);
    // The list grows while it is walked, so its size is read again each turn and places are held
    // as indices. A directory gets its index before its children are reached.
    for (std::size_t at = 0; at < layout.size(); ++at) {
        const std::uint32_t r = layout[at];
        index_of[r] = static_cast<std::uint32_t>(at);
        for (std::uint32_t k = first[r]; k < first[r + 1]; ++k) layout.push_back(kids[k]);
    }
    t.tops_ = static_cast<std::uint32_t>(tops.size());

    std::unordered_map<std::uint64_t, std::uint16_t> device_index;
    t.dirs_.resize(layout.size());
    for (std::size_t at = 0; at < layout.size(); ++at) {
        const Record& r = record(layout[at]);
        KeptDir& d = t.dirs_[at];
        d.files = d.own_files = r.files;
        d.bytes = d.own_bytes = r.bytes;
        d.allocated = d.own_allocated = r.allocated;
        d.inode = r.inode;
        const std::uint32_t p = parent_of(r);
        // The parent's final index, not its record number; the walk above has to be complete
        // before this can be looked up.
        d.parent = p == kKeptNone ? kKeptNone : index_of[p];
        d.name_at = r.name_at + name_base[at_of[layout[at]].worker];
        d.problems = r.problems;
        d.flags = r.flags;
        // The 64-bit device number is stored once, and each directory keeps a small index to it. A
        // device seen before leaves the table as it is and yields its earlier index.
        auto [it, added] = device_index.try_emplace(r.dev, static_cast<std::uint16_t>(t.devices_.size()));
        if (added) t.devices_.push_back(r.dev);
        d.device = it->second;
    }
    // Subtrees, from the deepest up: children come after their parents.
    for (std::size_t at = t.dirs_.size(); at-- > t.tops_;) {
        const KeptDir& d = t.dirs_[at];
        // Going backwards, a directory has received all its children's sums before it passes its
        // own on. The loop stops short of the tops, whose parent is kKeptNone and cannot be used
        // as an index.
        KeptDir& up = t.dirs_[d.parent];
        up.files = saturating_add(up.files, d.files);
        up.bytes = saturating_add(up.bytes, d.bytes);
        up.allocated = saturating_add(up.allocated, d.allocated);
        up.problems = saturated_u32(static_cast<std::int64_t>(up.problems) + d.problems);
    }
    // Problems move from keys to final indices. This has to come before by_key is rewritten below,
    // while its values are still record numbers.
    for (FirstProblem& f : firsts)
        if (f.key < by_key.size() && by_key[f.key] != kKeptNone)
            t.problems_.push_back({index_of[by_key[f.key]], f.error, std::move(f.path)});
    // by_key becomes the key's index in the tree.
    for (std::uint32_t& at : by_key)
        if (at != kKeptNone) at = index_of[at];
    key_index_ = std::move(by_key);
    parts_.clear();
}

// Past the tops, the breadth-first order leaves the parent indices ascending, so a binary search
// finds the range. With one top and parents 0 0 1 2 for directories 1 to 4, children(0) is [1, 3),
// children(1) is [3, 4) and children(3) is the empty [5, 5). The tops are left out because their
// kKeptNone, the largest value, would break that order.
std::pair<std::uint32_t, std::uint32_t> KeptTree::children(std::uint32_t index) const {
    const auto begin = dirs_.begin() + tops_;
    // equal_range compares both ways round, directory with index and index with directory, so the
    // comparison has to accept either.
    const auto [lo, hi] = std::equal_range(begin, dirs_.end(), index, [](const auto& a, const auto& b) {
        if constexpr (std::is_same_v<std::decay_t<decltype(a)>, KeptDir>) return a.parent < b;
        else return a < b.parent;
    });
    return {static_cast<std::uint32_t>(lo - dirs_.begin()), static_cast<std::uint32_t>(hi - dirs_.begin())};
}

std::uint32_t KeptTree::child(std::uint32_t index, std::string_view wanted) const {
    const auto [lo, hi] = children(index);
    for (std::uint32_t c = lo; c < hi; ++c)
        if (!removed(c) && name(c) == wanted) return c;
    return kKeptNone;
}

// An empty path gives the top itself. Empty steps are passed over, so "a//b/" finds the same
// directory as "a/b".
std::uint32_t KeptTree::find(std::string_view relative, std::uint32_t top) const {
    std::uint32_t at = top < tops_ ? top : kKeptNone;
    while (at != kKeptNone && !relative.empty()) {
        const std::size_t slash = relative.find('/');
        const std::string_view step = relative.substr(0, slash);
        relative = slash == std::string_view::npos ? std::string_view() : relative.substr(slash + 1);
        if (!step.empty()) at = child(at, step);
    }
    return at;
}

// A directory counts as within itself.
bool KeptTree::within(std::uint32_t dir, std::uint32_t top) const {
    for (std::uint32_t at = dir; at != kKeptNone; at = dirs_[at].parent)
        if (at == top) return true;
    return false;
}

RowProblems KeptTree::problems_in(std::uint32_t index, bool own_only) const {
    RowProblems found;
    std::int64_t count = dirs_[index].problems;
    if (own_only) {
        const auto [lo, hi] = children(index);
        // The stored count covers the subtree, so the directory's own is what remains without its
        // children's: 5 with children at 2 and 1 leaves 2. Where the total was capped the
        // difference can fall below zero, which the next test takes as none.
        for (std::uint32_t c = lo; c < hi; ++c) count -= dirs_[c].problems;
    }
    if (count <= 0) return found;
    // The first met is the first breadth first, as the count alone on one
    // thread meets them; workers record them in any order.
    const Problem* first = nullptr;
    // A lower index is earlier breadth first, so the smallest one that qualifies wins.
    for (const Problem& p : problems_)
        if ((!first || p.dir < first->dir) && (own_only ? p.dir == index : within(p.dir, index))) first = &p;
    if (first) found.add(first->path, first->error);
    // The number comes from the sums, because problems_ keeps only the first problem of each
    // directory's event.
    found.count = count;
    return found;
}

std::vector<KeptRow> KeptTree::rows_of(std::uint32_t index) const {
    std::vector<KeptRow> rows;
    const KeptDir& d = dirs_[index];
    // A sum stops at the largest number, where the row's 128 bits would have gone past it.
    auto sums_of = [](std::int64_t files, std::int64_t bytes) {
        RowSums sums;
        sums.files = files;
        sums.bytes = bytes;
        sums.saturated = bytes == std::numeric_limits<std::int64_t>::max();
        return sums;
    };
    // The parent row takes the directory's own sums; the subtrees appear in the rows below, so
    // together the rows do not count a file twice.
    rows.push_back({std::string(), true, sums_of(d.own_files, allocated_ ? d.own_allocated : d.own_bytes), index});
    rows.back().sums.problems = problems_in(index, true);
    const auto [lo, hi] = children(index);
    for (std::uint32_t c = lo; c < hi; ++c) {
        const KeptDir& k = dirs_[c];
        // Left out or removed directories get no row at all, while another file system's gets one
        // with zero sums and its mark.
        if (k.flags & (kDirExcluded | kKeptRemoved)) continue;
        KeptRow row{std::string(name(c)), false, {}, c};
        if (!(k.flags & kDirOtherMount)) {
            row.sums = sums_of(k.files, allocated_ ? k.allocated : k.bytes);
            row.sums.problems = problems_in(c, false);
        } else {
            row.sums.other_file_system = true;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

void KeptTree::remove(std::uint32_t index) {
    if (index < tops_ || index >= dirs_.size() || removed(index)) return;
    KeptDir& gone = dirs_[index];
    // A sum that stopped at the largest number stays there: what it was is not known.
    constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();
    auto lower = [](std::int64_t& sum, std::int64_t by) {
        if (sum != kMost) sum = std::max<std::int64_t>(0, sum - by);
    };
    // Takes the whole subtree's sums off every directory above. If something below was removed
    // earlier, these sums were already lowered then, so nothing is subtracted twice.
    for (std::uint32_t at = gone.parent; at != kKeptNone; at = dirs_[at].parent) {
        KeptDir& up = dirs_[at];
        lower(up.files, gone.files);
        lower(up.bytes, gone.bytes);
        lower(up.allocated, gone.allocated);
        // Limited to what is there, as an unsigned count would wrap below zero.
        up.problems -= std::min(up.problems, gone.problems);
    }
    std::erase_if(problems_, [&](const Problem& p) { return within(p.dir, index); });
    // Nothing is left to add up, for whoever walks the children without asking.
    gone.files = gone.bytes = gone.allocated = 0;
    gone.own_files = gone.own_bytes = gone.own_allocated = 0;
    gone.problems = 0;
    // The entry keeps its place and parent, since children() relies on the order. Entries below
    // are not touched; child() skips this one, so find() no longer gets past it.
    gone.flags |= kKeptRemoved;
}

std::uint32_t KeptTree::add_named(std::uint32_t parent, std::string_view name) {
    // A new directory's device index is 0, so the table needs an entry there for device() to read.
    if (devices_.empty()) devices_.push_back(0);
    KeptDir& d = dirs_.emplace_back();
    d.parent = parent;
    d.name_at = static_cast<std::uint32_t>(names_.size());
    names_.insert(names_.end(), name.begin(), name.end());
    names_.push_back('\0');
    // children() takes the first tops_ entries for the tops, so a top added after a child would
    // upset both the count and the search.
    if (parent == kKeptNone) ++tops_;
    return static_cast<std::uint32_t>(dirs_.size() - 1);
}

std::size_t KeptTree::memory_bytes() const {
    std::size_t bytes = dirs_.capacity() * sizeof(KeptDir) + names_.capacity() + devices_.capacity() * 8;
    for (const Problem& p : problems_) bytes += sizeof(Problem) + p.path.capacity();
    return bytes;
}

}  // namespace analysis
