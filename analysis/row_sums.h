// What one row of a run adds up to, and where finished rows go.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace analysis {

// The places in one row's count that could not be read: how many, and the
// first one met.
struct RowProblems {
    std::int64_t count = 0;
    std::string first_path;
    int first_error = 0;
    void add(std::string path, int error) {
        if (count++ == 0) {
            first_path = std::move(path);
            first_error = error;
        }
    }
};

// What one row adds up to.
struct RowSums {
    std::int64_t files = 0;
    std::int64_t bytes = 0;
    RowProblems problems;
};

// Where the rows of a run go, in search order: a row's name first, its
// numbers after.
class RowWriter {
public:
    virtual ~RowWriter() = default;
    virtual void begin_row(const std::string& name) = 0;
    virtual void end_row(const RowSums& sums, bool parent) = 0;
};

}  // namespace analysis
