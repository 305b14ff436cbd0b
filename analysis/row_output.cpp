#include "analysis/row_output.h"

namespace analysis {

class RowTallyOutput::Worker : public WorkerOutput {
public:
    explicit Worker(RowTallyOutput& out) : out_(out) {}
    void directory(const DirEvent& dir) override { out_.add(dir); }

private:
    RowTallyOutput& out_;
};

RowTallyOutput::RowTallyOutput(RowWriter& writer, CountContext& context)
    : writer_(writer), context_(context), allocated_(context.options.disk_usage) {}

std::unique_ptr<WorkerOutput> RowTallyOutput::begin_worker() { return std::make_unique<Worker>(*this); }

void RowTallyOutput::add(const DirEvent& dir) {
    if (dir.flags & kDirExcluded) return;
    if (dir.flags & kDirOtherMount) {  // a row's own directory may be a mount point
        Stripe& stripe = stripes_[static_cast<std::size_t>(dir.row) % kStripes];
        std::lock_guard<std::mutex> hold(stripe.lock);
        if (stripe.closed || dir.row < stripe.written_below) return;
        stripe.rows[dir.row].met(dir.key, dir.id);
        return;
    }
    // Files with several links are held apart until the row is written.
    std::int64_t linked_bytes = 0;
    for (const LinkedFile& f : dir.links)
        linked_bytes = saturating_add(linked_bytes, allocated_ ? f.allocated : f.bytes);
    const std::int64_t all = allocated_ ? dir.allocated : dir.bytes;
    const std::int64_t bytes = all == INT64_MAX ? all : all - linked_bytes;
    const auto files = dir.files - static_cast<std::int64_t>(dir.links.size());

    Stripe& stripe = stripes_[static_cast<std::size_t>(dir.row) % kStripes];
    std::lock_guard<std::mutex> hold(stripe.lock);
    if (stripe.closed || dir.row < stripe.written_below) return;
    RowTally& row = stripe.rows[dir.row];
    row.met(dir.key, dir.id);
    row.add_files(files, bytes, dir.links, allocated_);
    if (allocated_ ? dir.allocated_saturated : dir.bytes_saturated) row.mark_saturated();
    if (dir.problems) row.problems(*dir.problems);
}

void RowTallyOutput::begin_row(int /*row*/, const std::string& name, const DirIdentity& id, bool other_file_system) {
    row_other_file_system_ = other_file_system;
    writer_.begin_row(name, id);
}

void RowTallyOutput::end_row(int row, bool parent, bool counted) {
    RowTally tally;
    {
        Stripe& stripe = stripes_[static_cast<std::size_t>(row) % kStripes];
        std::lock_guard<std::mutex> hold(stripe.lock);
        if (auto it = stripe.rows.find(row); it != stripe.rows.end()) {
            tally = std::move(it->second);
            stripe.rows.erase(it);
        }
        stripe.written_below = row + 1;
    }
    RowSums sums;
    if (counted) sums = tally.settle(context_.links_seen);
    sums.other_file_system = row_other_file_system_ && !parent;
    row_other_file_system_ = false;
    writer_.end_row(sums, parent);
}

void RowTallyOutput::finish() {
    for (Stripe& stripe : stripes_) {
        std::lock_guard<std::mutex> hold(stripe.lock);
        stripe.closed = true;
        stripe.rows.clear();
    }
}

}  // namespace analysis
