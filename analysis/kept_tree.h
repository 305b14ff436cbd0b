// The kept tree: every directory a count met, never its files, so that the
// rows of any directory in it can be given again without reading the disk.
// Built as one of the count's outputs; about 72 bytes a directory plus its
// name, the names in one arena.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/dir_output.h"
#include "analysis/row_tally.h"

namespace analysis {

// One directory: its own files and its subtree's (own included), problems
// and flags. Children follow their parent's in search order, a parent's
// all together, so a directory's children are found by its index alone.
struct KeptDir {
    std::int64_t files = 0, bytes = 0, allocated = 0;              // the subtree's
    std::int64_t own_files = 0, own_bytes = 0, own_allocated = 0;  // its own
    std::uint64_t inode = 0;
    std::uint32_t parent = 0;    // kKeptNone for a directory the count started at
    std::uint32_t name_at = 0;   // its name in the arena, ended by a NUL
    std::uint32_t problems = 0;  // the subtree's read problems (at most 2^32 - 1)
    std::uint16_t device = 0;    // in KeptTree's device table
    std::uint8_t flags = 0;      // DirFlags
};
constexpr std::uint32_t kKeptNone = ~std::uint32_t{0};
// Beside DirFlags: taken out after the count (Move to Trash).
constexpr std::uint8_t kKeptRemoved = 0x80;

// A row as a count of a kept directory gives it.
struct KeptRow {
    std::string name;  // the parent row's is empty
    bool parent = false;
    RowSums sums;
    std::uint32_t dir = kKeptNone;  // the directory it stands for: the parent row's is the one asked for
};

class KeptTree {
public:
    std::size_t size() const { return dirs_.size(); }
    const KeptDir& dir(std::uint32_t index) const { return dirs_[index]; }
    std::string_view name(std::uint32_t index) const { return names_.data() + dirs_[index].name_at; }
    std::uint64_t device(std::uint32_t index) const { return devices_[dirs_[index].device]; }
    // The directories the count started at (the run's root first).
    std::uint32_t tops() const { return tops_; }
    // Its children, in search order: [first, last).
    std::pair<std::uint32_t, std::uint32_t> children(std::uint32_t index) const;
    // The child called `name`, or kKeptNone (also for one removed).
    std::uint32_t child(std::uint32_t index, std::string_view name) const;
    // The index of `path` below the top `top`, one name per '/'; kKeptNone
    // when the count did not enter it.
    std::uint32_t find(std::string_view relative, std::uint32_t top = 0) const;

    // The rows a count of the directory would give: its own files as the
    // parent row, then one row per subdirectory with its subtree's sums, in
    // search order; none for a directory left out, zeros for another file
    // system. Sizes are the kind the count counted. Every file counts, as
    // in a count that does not take hard links once.
    std::vector<KeptRow> rows_of(std::uint32_t index) const;

    // Takes a directory and everything below it out, as if the count had
    // not met them: their sums leave every directory above. Indices stay.
    // A directory the count started at stays.
    void remove(std::uint32_t index);
    bool removed(std::uint32_t index) const { return dirs_[index].flags & kKeptRemoved; }

    // Its sizes are allocated bytes, not apparent ones.
    bool allocated_sizes() const { return allocated_; }

    // Appends a directory known by its name alone, nothing counted in it,
    // for a tree that only names some files' directories: the tops first,
    // then each parent's children together, after it.
    std::uint32_t add_named(std::uint32_t parent, std::string_view name);

    // What it holds in memory.
    std::size_t memory_bytes() const;

private:
    friend class KeptTreeOutput;
    struct Problem {
        std::uint32_t dir;
        int error;
        std::string path;
    };
    RowProblems problems_in(std::uint32_t index, bool own_only) const;
    bool within(std::uint32_t dir, std::uint32_t top) const;

    std::vector<KeptDir> dirs_;
    std::vector<char> names_;
    std::vector<std::uint64_t> devices_;
    std::vector<Problem> problems_;  // few: kept with their paths
    std::uint32_t tops_ = 0;
    bool allocated_ = false;  // the rows give allocated bytes
};

// Builds a KeptTree from the count's directories: each worker keeps its
// own records, joined when the count ends.
class KeptTreeOutput : public DirOutput {
public:
    explicit KeptTreeOutput(bool allocated) { tree_->allocated_ = allocated; }
    std::unique_ptr<WorkerOutput> begin_worker() override;
    void merge(std::unique_ptr<WorkerOutput> worker) override;
    void finish() override;
    // After the count: the tree (empty before).
    std::shared_ptr<KeptTree> tree() const { return done_ ? tree_ : std::make_shared<KeptTree>(); }
    // After the count: the tree's index of the count's directory `key`
    // (kKeptNone for one it did not keep), for the outputs that name
    // directories by key.
    std::uint32_t index_of(DirKey key) const { return key < key_index_.size() ? key_index_[key] : kKeptNone; }

private:
    class Worker;
    std::vector<std::unique_ptr<WorkerOutput>> parts_;
    std::shared_ptr<KeptTree> tree_ = std::make_shared<KeptTree>();
    std::vector<std::uint32_t> key_index_;
    bool done_ = false;
};

}  // namespace analysis
