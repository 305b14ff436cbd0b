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
};

void Write_Report(std::ostream& out, const ReportView& view, const analysis::ResultGrid& grid, const std::string& root);

// Whether the data rows stand in the order `choice` asks for; the
// "*** Aborted !!" rows of a stopped run are not looked at.
bool Rows_In_Order(const analysis::ResultGrid& grid, const analysis::SortChoice& choice);

// Exposed for tests.
std::string Terminal_Text(const std::string& bytes);  // \xNN for what a terminal can't show
std::string Csv_Field(const std::string& bytes);
std::string Json_String(const std::string& bytes);    // quoted, \udcNN for non-UTF-8 bytes
// The display width of a text that Terminal_Text produced.
std::size_t Display_Width(const std::string& utf8);
// A byte count as du -h writes it: 1024-based, rounded up, one decimal below 10.
std::string Human_Size(std::int64_t bytes);

}  // namespace report
