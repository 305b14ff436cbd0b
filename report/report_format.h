// The three outputs of larchfield-report, written from the result grid.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "analysis/result_grid.h"
#include "analysis/run_host.h"
#include "report/report_options.h"

namespace report {

struct ReportView {
    ReportFormat format = ReportFormat::Table;
    bool human_readable = false;  // table only
    bool aborted = false;         // the run was stopped
    bool sorted = true;           // the rows stand in the order asked for
    bool mark_problems = false;   // table only: " (!)" after a row with read problems
};

void write_report(std::ostream& out, const ReportView& view, const analysis::ResultGrid& grid, const std::string& root);

// Whether the data rows stand in the order `choice` asks for; the
// "*** Aborted !!" rows of a stopped run are not looked at.
bool rows_in_order(const analysis::ResultGrid& grid, const analysis::SortChoice& choice);

// Exposed for tests.
std::string terminal_text(const std::string& bytes);  // \xNN for what a terminal can't show
std::string csv_field(const std::string& bytes);
std::string json_string(const std::string& bytes);  // quoted, \udcNN for non-UTF-8 bytes
// The display width of a text that terminal_text produced.
std::size_t display_width(const std::string& utf8);
// A byte count as du -h writes it: 1024-based, rounded up, one decimal below 10.
std::string human_size(std::int64_t bytes);

}  // namespace report
