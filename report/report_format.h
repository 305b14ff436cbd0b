// The three outputs of larchfield-report, written from the result grid.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "analysis/largest_files_output.h"
#include "analysis/result_grid.h"
#include "analysis/text_util.h"
#include "analysis/run_host.h"
#include "report/report_options.h"

namespace report {

struct ReportView {
    ReportFormat format = ReportFormat::Table;
    bool human_readable = false;  // table only
    bool aborted = false;         // the run was stopped
    bool sorted = true;           // the rows stand in the order asked for
    // Table only: " (!)" after a row with read problems, " (other file
    // system)" after a mount point's row, which counts nothing.
    bool mark_problems = false;
};

void write_report(std::ostream& out, const ReportView& view, const analysis::ResultGrid& grid, const std::string& root);

// --largest: the files kept, in their order, instead of the rows.
void write_largest(std::ostream& out, const ReportView& view, const analysis::LargestFilesList& list,
                   const std::string& root);

// Whether the data rows stand in the order `choice` asks for; the
// "*** Aborted !!" rows of a stopped run are not looked at.
bool rows_in_order(const analysis::ResultGrid& grid, const analysis::SortChoice& choice);

// A name on the terminal: \xNN for what a terminal must not get raw.
using analysis::terminal_text;

// Exposed for tests.
std::string csv_field(const std::string& bytes);
std::string json_string(const std::string& bytes);  // quoted, \udcNN for non-UTF-8 bytes

}  // namespace report
