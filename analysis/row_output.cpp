/*
 * Gathers what workers find in each directory into one tally per row, and writes a row's sums when
 * the walk ends it. A worker's event goes through add, which has tally_of find and lock the row's
 * tally: in the ring slot of its number, or in a map while another row holds that slot. end_row
 * collects the tally from both places, settles it and passes it to the writer. A slot's lock and
 * the map's lock are never held together.
 */
#include "analysis/row_output.h"

#include <memory>
#include <new>

namespace analysis {

class RowTallyOutput::Worker : public WorkerOutput {
public:
    explicit Worker(RowTallyOutput& out) : out_(out) {}
    void directory(const DirEvent& dir) override { out_.add(dir); }

private:
    RowTallyOutput& out_;
};

RowTallyOutput::RowTallyOutput(RowWriter& writer, CountContext& context)
    : writer_(writer),
      context_(context),
      allocated_(context.options.disk_usage),
      ring_(static_cast<Slot*>(::operator new(sizeof(Slot) * kSlots, std::align_val_t(alignof(Slot))))) {}

// Only pages in state 2 hold constructed slots; the rest of the ring is raw memory with nothing to
// destroy.
RowTallyOutput::~RowTallyOutput() {
    for (std::size_t page = 0; page < made_.size(); ++page)
        if (made_[page].load(std::memory_order_acquire) == 2)
            std::destroy_n(ring_ + page * kSlotsPerPage, kSlotsPerPage);
    ::operator delete(ring_, std::align_val_t(alignof(Slot)));
}

// The thread that moves the state from 0 to 1 constructs the slots; others yield until it is 2, so
// none takes a lock that does not exist yet.
void RowTallyOutput::make_page(int page) {
    std::atomic<int>& made = made_[static_cast<std::size_t>(page)];
    int none = 0;
    if (made.compare_exchange_strong(none, 1, std::memory_order_acq_rel)) {
        std::uninitialized_value_construct_n(ring_ + static_cast<std::size_t>(page) * kSlotsPerPage, kSlotsPerPage);
        made.store(2, std::memory_order_release);
        return;
    }
    while (made.load(std::memory_order_acquire) != 2) std::this_thread::yield();
}

std::unique_ptr<WorkerOutput> RowTallyOutput::begin_worker() { return std::make_unique<Worker>(*this); }

RowTallyOutput::Slot& RowTallyOutput::slot(int row) {
    // Row 14000 lands at 14000 % 13312 = 688, on page 688 / 512 = 1.
    const auto at = static_cast<std::size_t>(row) % kSlots;
    const auto page = static_cast<int>(at / kSlotsPerPage);
    if (made_[static_cast<std::size_t>(page)].load(std::memory_order_acquire) != 2) make_page(page);
    return ring_[at];
}

RowTally* RowTallyOutput::tally_of(int row, Held& hold) {
    if (closed_.load(std::memory_order_acquire)) return nullptr;
    Slot& slot = this->slot(row);
    hold.slot = std::unique_lock<SlotLock>(slot.lock);
    if (row <= slot.written_upto) return nullptr;
    if (slot.row == row) return &slot.tally;
    if (slot.row < 0) {
        slot.row = row;
        return &slot.tally;
    }
    // A row can have parts in both places: row 13312 goes apart while row 0 holds slot 0, then
    // claims the slot for a later directory once row 0 is written.
    hold.slot.unlock();
    hold.apart = std::unique_lock<std::mutex>(apart_lock_);
    // Counted before the row's end is looked at: the end either finds it
    // or has been seen.
    apart_rows_.fetch_add(1, std::memory_order_seq_cst);
    if (row < written_below_.load(std::memory_order_seq_cst)) {
        apart_rows_.fetch_sub(1, std::memory_order_relaxed);
        return nullptr;
    }
    auto [it, made] = apart_.try_emplace(row);
    // The row was already in the map and counted when it entered, so this call's count is taken
    // back.
    if (!made) apart_rows_.fetch_sub(1, std::memory_order_relaxed);
    return &it->second;
}

void RowTallyOutput::add(const DirEvent& dir) {
    if (dir.flags & kDirExcluded) return;
    Held hold;
    if (dir.flags & kDirOtherMount) {  // a row's own directory may be a mount point
        if (RowTally* row = tally_of(dir.row, hold)) row->met(dir.key, dir.id);
        return;
    }
    // Files with several links are held apart until the row is written.
    std::int64_t linked_bytes = 0;
    for (const LinkedFile& f : dir.links)
        linked_bytes = saturating_add(linked_bytes, allocated_ ? f.allocated : f.bytes);
    const std::int64_t all = allocated_ ? dir.allocated : dir.bytes;
    // A total at the limit is no exact sum, so nothing is subtracted from it; otherwise 100 bytes
    // with 30 in linked files leave 70.
    const std::int64_t bytes = all == INT64_MAX ? all : all - linked_bytes;
    const auto files = dir.files - static_cast<std::int64_t>(dir.links.size());

    RowTally* row = tally_of(dir.row, hold);
    if (!row) return;
    row->met(dir.key, dir.id);
    row->add_files(files, bytes, dir.links, allocated_);
    if (allocated_ ? dir.allocated_saturated : dir.bytes_saturated) row->mark_saturated();
    if (dir.problems) row->problems(*dir.problems);
}

void RowTallyOutput::begin_row(int /*row*/, const std::string& name, const DirIdentity& id, bool other_file_system) {
    row_other_file_system_ = other_file_system;
    writer_.begin_row(name, id);
}

void RowTallyOutput::end_row(int row, bool parent, bool counted) {
    RowTally tally;
    // Stored before apart_rows_ is read, the mirror of the order in tally_of; swapped, a tally put
    // in the map meanwhile could be missed.
    written_below_.store(row + 1, std::memory_order_seq_cst);
    {
        Slot& slot = this->slot(row);
        std::lock_guard<SlotLock> hold(slot.lock);
        if (slot.row == row) {
            tally = std::move(slot.tally);
            // Moving leaves the plain numbers behind, so without a fresh tally the slot's next row
            // would start with this row's sums.
            slot.tally = RowTally();
            slot.row = -1;
        }
        slot.written_upto = row;
    }
    if (apart_rows_.load(std::memory_order_seq_cst) != 0) {
        std::lock_guard<std::mutex> hold(apart_lock_);
        if (auto it = apart_.find(row); it != apart_.end()) {
            tally.add(std::move(it->second));
            apart_.erase(it);
            apart_rows_.fetch_sub(1, std::memory_order_relaxed);
        }
    }
    RowSums sums;
    // An uncounted row leaves links_seen alone, so a later row can still count those files.
    if (counted) sums = tally.settle(context_.links_seen);
    sums.other_file_system = row_other_file_system_ && !parent;
    row_other_file_system_ = false;
    writer_.end_row(sums, parent);
}

// Closing comes first, so calls that start later get no tally while the slots and the map are
// emptied.
void RowTallyOutput::finish() {
    closed_.store(true, std::memory_order_release);
    for (std::size_t page = 0; page < made_.size(); ++page) {
        if (made_[page].load(std::memory_order_acquire) != 2) continue;
        for (Slot* s = ring_ + page * kSlotsPerPage; s != ring_ + (page + 1) * kSlotsPerPage; ++s) {
            std::lock_guard<SlotLock> hold(s->lock);
            s->row = -1;
            s->tally = RowTally();
        }
    }
    std::lock_guard<std::mutex> hold(apart_lock_);
    apart_.clear();
    apart_rows_.store(0, std::memory_order_relaxed);
}

}  // namespace analysis
