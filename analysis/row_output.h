// The rows' tally as one of the count's outputs: each directory's files go
// to the row it counts in, and a row is written once the walk ends it, its
// files with several links settled then, in search order.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <string>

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

    std::unique_ptr<WorkerOutput> begin_worker() override;
    void begin_row(int row, const std::string& name, const DirIdentity& id) override;
    void end_row(int row, bool parent, bool counted) override;
    void finish() override;

private:
    class Worker;
    void add(const DirEvent& dir);
    RowTally* tally_of(int row);  // under lock_; null for a row already written

    RowWriter& writer_;
    CountContext& context_;
    const bool allocated_;
    // Rows begun and not yet written, from first_ on; a directory of a row
    // already written (a worker left behind at a stop) is dropped.
    std::mutex lock_;
    std::deque<RowTally> rows_;
    int first_ = 0;
    bool closed_ = false;
};

}  // namespace analysis
