// The rows' tally as one of the count's outputs: each directory's files go
// to the row it counts in, and a row is written once the walk ends it, its
// files with several links settled then, in search order.
#pragma once

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "analysis/count_context.h"
#include "analysis/dir_output.h"
#include "analysis/row_tally.h"

namespace analysis {

class RowTallyOutput : public DirOutput {
public:
    // Rows go to `writer`; `context` holds the run's options and the files
    // with several links met so far. Both are used on the calling thread
    // only, and must last until the count has returned.
    RowTallyOutput(RowWriter& writer, CountContext& context);
    ~RowTallyOutput() override;

    std::unique_ptr<WorkerOutput> begin_worker() override;
    void begin_row(int row, const std::string& name, const DirIdentity& id, bool other_file_system) override;
    void end_row(int row, bool parent, bool counted) override;
    void finish() override;

private:
    class Worker;
    void add(const DirEvent& dir);

    RowWriter& writer_;
    CountContext& context_;
    const bool allocated_;
    // Rows not yet written, each in the slot of its number on a ring, so
    // that a worker adding to one row and the calling thread writing
    // another seldom meet on a lock, and no row costs an allocation. A row
    // whose slot another row not yet written holds waits apart. A directory
    // of a row already written (a worker left behind at a stop) is dropped.
    // A slot's lock: held for a few additions at a time, by one worker and
    // the calling thread at most, and small, as the ring holds many.
    class SlotLock {
    public:
        void lock() {
            for (int spins = 0; held_.exchange(true, std::memory_order_acquire);)
                if (++spins % 64 == 0) std::this_thread::yield();
        }
        void unlock() { held_.store(false, std::memory_order_release); }

    private:
        std::atomic<bool> held_{false};
    };
    struct Slot {
        SlotLock lock;
        int row = -1;           // the row held, -1 for none
        int written_upto = -1;  // the last row written from this slot
        RowTally tally;
    };
    // Rows as far ahead of the one written as the count may go (while the
    // parent row, which waits for the root's whole listing, is counted).
    static constexpr int kSlots = 13312;
    struct Held {
        std::unique_lock<SlotLock> slot;
        std::unique_lock<std::mutex> apart;
    };
    // The tally `row` adds to, under `hold`; null for a row written.
    RowTally* tally_of(int row, Held& hold);
    // The ring's memory is taken at once and left untouched; its slots are
    // made a page at a time, the first time one of the page's rows comes:
    // a run of few rows costs a page, and the whole ring goes back at once.
    static constexpr int kSlotsPerPage = 512;
    static_assert(kSlots % kSlotsPerPage == 0);
    Slot& slot(int row);
    void make_page(int page);
    Slot* const ring_;
    std::array<std::atomic<int>, kSlots / kSlotsPerPage> made_{};  // a page's slots: 0 not made, 1 being made, 2 made
    std::mutex apart_lock_;
    std::map<int, RowTally> apart_;      // guarded by apart_lock_
    std::atomic<int> apart_rows_{0};     // rows in apart_, and one being put there
    std::atomic<int> written_below_{0};  // rows under this are written
    std::atomic<bool> closed_{false};
    bool row_other_file_system_ = false;  // of the row begun last, which ends next
};

}  // namespace analysis
