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
    if (dir.flags & (kDirOtherMount | kDirExcluded)) {
        if (dir.flags & kDirOtherMount) {  // a row's own directory may be a mount point
            std::lock_guard<std::mutex> hold(lock_);
            if (RowTally* row = tally_of(dir.row)) row->met(dir.key, dir.id);
        }
        return;
    }
    // Files with several links are held apart until the row is written.
    std::int64_t linked_bytes = 0;
    for (const LinkedFile& f : dir.links)
        linked_bytes = saturating_add(linked_bytes, allocated_ ? f.allocated : f.bytes);
    const std::int64_t all = allocated_ ? dir.allocated : dir.bytes;
    const std::int64_t bytes = all == INT64_MAX ? all : all - linked_bytes;
    const auto files = dir.files - static_cast<std::int64_t>(dir.links.size());

    std::lock_guard<std::mutex> hold(lock_);
    RowTally* tally = tally_of(dir.row);
    if (!tally) return;
    RowTally& row = *tally;
    row.met(dir.key, dir.id);
    row.add_files(files, bytes, dir.links, allocated_);
    if (allocated_ ? dir.allocated_saturated : dir.bytes_saturated) row.mark_saturated();
    if (dir.problems) row.problems(*dir.problems);
}

RowTally* RowTallyOutput::tally_of(int row) {
    if (closed_ || row < first_) return nullptr;
    while (static_cast<int>(rows_.size()) <= row - first_) rows_.emplace_back();
    return &rows_[static_cast<std::size_t>(row - first_)];
}

void RowTallyOutput::begin_row(int /*row*/, const std::string& name, const DirIdentity& id) {
    writer_.begin_row(name, id);
}

void RowTallyOutput::end_row(int row, bool parent, bool counted) {
    RowTally tally;
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (row == first_) {
            if (!rows_.empty()) {
                tally = std::move(rows_.front());
                rows_.pop_front();
            }
            ++first_;
        }
    }
    RowSums sums;
    if (counted) sums = tally.settle(context_.links_seen);
    writer_.end_row(sums, parent);
}

void RowTallyOutput::finish() {
    std::lock_guard<std::mutex> hold(lock_);
    closed_ = true;
    rows_.clear();
}

}  // namespace analysis
