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
    if (dir.flags & (kDirOtherMount | kDirExcluded)) return;
    // Files with several links are held apart until the row is written.
    std::int64_t linked_bytes = 0;
    for (const LinkedFile& f : dir.links)
        linked_bytes = saturating_add(linked_bytes, allocated_ ? f.allocated : f.bytes);
    const std::int64_t all = allocated_ ? dir.allocated : dir.bytes;
    const std::int64_t bytes = all == INT64_MAX ? all : all - linked_bytes;
    const auto files = dir.files - static_cast<std::int64_t>(dir.links.size());

    std::lock_guard<std::mutex> hold(lock_);
    if (closed_ || dir.row < first_) return;
    while (static_cast<int>(rows_.size()) <= dir.row - first_) rows_.emplace_back();
    RowTally& row = rows_[static_cast<std::size_t>(dir.row - first_)];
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
    sums.other_file_system = row_other_file_system_ && !parent;
    row_other_file_system_ = false;
    writer_.end_row(sums, parent);
}

void RowTallyOutput::finish() {
    std::lock_guard<std::mutex> hold(lock_);
    closed_ = true;
    rows_.clear();
}

}  // namespace analysis
