// The rows' tally as one of the count's outputs: each directory's files go
// to the row it counts in, and a row is written once the walk ends it, its
// files with several links settled then, in search order.
#pragma once

#include <array>
#include <map>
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
    void begin_row(int row, const std::string& name, const DirIdentity& id, bool other_file_system) override;
    void end_row(int row, bool parent, bool counted) override;
    void finish() override;

private:
    class Worker;
    void add(const DirEvent& dir);

    RowWriter& writer_;
    CountContext& context_;
    const bool allocated_;
    // Rows not yet written, in stripes by row so that workers on different
    // rows do not wait for each other; a directory of a row already written
    // (a worker left behind at a stop) is dropped.
    struct Stripe {
        std::mutex lock;
        std::map<int, RowTally> rows;
        int written_below = 0;  // rows under this are written
        bool closed = false;
    };
    static constexpr int kStripes = 32;
    std::array<Stripe, kStripes> stripes_;
    bool row_other_file_system_ = false;  // of the row begun last, which ends next
};

}  // namespace analysis
