/*
 * Lists the entries of an open directory one by one, telling files from those that make a row, and
 * keeps rows in a first-in, first-out queue until they are wanted. The two halves meet in RootRow:
 * next() fills one, push() packs it into a mapped block, and pop() rebuilds it in the same order.
 * A row carries either an examined identity or, when that has inode 0, only the inode from the
 * listing, and the queue keeps that distinction.
 */
#include "analysis/root_lister.h"

#include "analysis/dir_listing.h"

#include <sys/mman.h>

#include <cstring>
#include <new>

namespace analysis {

RootLister::RootLister(const DirRef& root, const platform::MountBoundary* boundary, const CountOptions& options)
    : boundary_(boundary), options_(options) {
    // A directory that cannot be started leaves the lister done, so the first next() already
    // returns Done.
    done_ = !search_.start_at(root->fd, ".");
}

RootLister::Step RootLister::next(bool stopped, RootRow& row) {
    // A stop still lets the first entry through. Once done_ is set, search_.next() is not called
    // again.
    if (done_ || !search_.next() || (stopped && !search_.first())) {
        done_ = true;
        return Step::Done;
    }
    // Counted before the exclusion test, so entries that give NoRow are included.
    ++entries_;
    platform::EntryFacts facts;
    const auto kind = search_.classify(boundary_, platform::EntryWanted{}, facts);
    if (kind == platform::EntryKind::File) return is_excluded(options_, search_.name()) ? Step::NoRow : Step::File;
    if (kind != platform::EntryKind::Directory && kind != platform::EntryKind::OtherMount) return Step::NoRow;
    if (is_excluded(options_, search_.name())) return Step::NoRow;
    row.name.assign(search_.name());
    row.first_entry = search_.first();
    // False for another mount, which still gets a row.
    row.directory = kind == platform::EntryKind::Directory;
    row.id = DirIdentity{facts.dev, facts.inode};
    row.listed_inode = facts.inode ? 0 : search_.inode();
    return Step::Row;
}

// A block: its rows from the front, their names (each ending in '\0')
// from the back, full when the two meet.
struct WaitingRows::Block {
    static constexpr std::size_t kBytes = 256 * 1024;
    struct Packed {
        std::uint64_t inode;  // the examined identity's, else the listing's
        std::uint64_t dev;    // the examined identity's
        std::uint32_t order;
        std::uint32_t name_at;  // from the block's start
        bool examined;
        bool first_entry;
        bool directory;
    };
    std::size_t rows = 0, taken = 0;
    std::size_t names_at = kBytes;  // the lowest name's start

    Packed* row(std::size_t i) { return reinterpret_cast<Packed*>(reinterpret_cast<char*>(this + 1)) + i; }
    char* bytes() { return reinterpret_cast<char*>(this); }
    // Counts the header, the row table with one more row, and the name with its '\0'. In an empty
    // block "docs" takes 5 bytes, so names_at goes from 262144 to 262139.
    bool fits(std::size_t name) { return sizeof(Block) + (rows + 1) * sizeof(Packed) + name + 1 <= names_at; }

    static Block* make() {
        void* p = mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return p == MAP_FAILED ? nullptr : new (p) Block;
    }
    static void unmake(Block* b) { munmap(b, kBytes); }
};

WaitingRows::~WaitingRows() {
    for (Block* b : blocks_) Block::unmake(b);
}

void WaitingRows::push(const RootRow& row, std::uint32_t order) {
    if (blocks_.empty() || !blocks_.back()->fits(row.name.size())) {
        // A name is at most 255 bytes on Linux.
        Block* b =
            sizeof(Block) + sizeof(Block::Packed) + row.name.size() + 1 <= Block::kBytes ? Block::make() : nullptr;
        if (!b) throw std::bad_alloc();
        // Until the push succeeds only `b` holds the mapping, which the destructor would not find.
        try {
            blocks_.push_back(b);
        } catch (...) {
            Block::unmake(b);
            throw;
        }
    }
    Block& b = *blocks_.back();
    b.names_at -= row.name.size() + 1;
    std::memcpy(b.bytes() + b.names_at, row.name.c_str(), row.name.size() + 1);
    // Inode 0 marks an identity not examined; one field then serves both inodes, and the flag
    // tells pop() which it was.
    const bool examined = row.id.inode != 0;
    *b.row(b.rows++) = Block::Packed{examined ? row.id.inode : row.listed_inode,
                                     examined ? row.id.dev : 0,
                                     order,
                                     static_cast<std::uint32_t>(b.names_at),
                                     examined,
                                     row.first_entry,
                                     row.directory};
}

// There must be a waiting row: front() is read unchecked.
void WaitingRows::pop(RootRow& row, std::uint32_t& order) {
    Block* b = blocks_.front();
    const Block::Packed p = *b->row(b->taken++);
    row.name.assign(b->bytes() + p.name_at);
    row.first_entry = p.first_entry;
    row.directory = p.directory;
    row.id = p.examined ? DirIdentity{p.dev, p.inode} : DirIdentity{};
    row.listed_inode = p.examined ? 0 : p.inode;
    order = p.order;
    // The name is copied out by now, so the block can go. This also drops a block still being
    // filled, and the next push() maps a new one; so no block in the queue is ever fully taken.
    if (b->taken == b->rows) {
        blocks_.pop_front();
        Block::unmake(b);
    }
}

}  // namespace analysis
