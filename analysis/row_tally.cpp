#include "analysis/row_tally.h"

#include <cstdint>

namespace analysis {

RowSums RowTally::settle(std::unordered_set<FileIdentity, FileIdentityHash>& links_seen) {
    for (const auto& [id, size] : links_)
        if (links_seen.insert(id).second) {
            ++files_;
            bytes_ += static_cast<unsigned __int128>(size);
        }
    links_.clear();
    RowSums sums;
    sums.files = files_;
    sums.saturated = saturated_ || bytes_ > static_cast<unsigned __int128>(INT64_MAX);
    sums.bytes = sums.saturated ? INT64_MAX : static_cast<std::int64_t>(bytes_);
    sums.problems = std::move(problems_);
    sums.id = id_;
    return sums;
}

}  // namespace analysis
