/*
 * Turns a row's tally into its final sums, emptying the links and problems kept apart.
 */
#include "analysis/row_tally.h"

#include <cstdint>

namespace analysis {

RowSums RowTally::settle(std::unordered_set<FileIdentity, FileIdentityHash>& links_seen) {
    RowSums sums;
    if (more_) {
        // The insert succeeds once per identity, so a file met twice within this row also counts
        // once.
        for (const auto& [id, size] : more_->links)
            if (links_seen.insert(id).second) {
                ++files_;
                bytes_ = sum(bytes_, static_cast<std::uint64_t>(size));
            }
        sums.problems = std::move(more_->problems);
        more_.reset();
    }
    sums.files = files_;
    sums.saturated = saturated_ || bytes_ > static_cast<std::uint64_t>(INT64_MAX);
    sums.bytes = sums.saturated ? INT64_MAX : static_cast<std::int64_t>(bytes_);
    sums.id = id_;
    return sums;
}

}  // namespace analysis
