// The three outputs of larchfield-report, written from the result grid.
#pragma once

#include <ostream>
#include <string>

#include "analysis/result_grid.h"
#include "report_options.h"

void Write_Report(std::ostream& out, ReportFormat format, const ResultGrid& grid,
                  const std::string& root, bool aborted);

// Exposed for tests.
std::string Terminal_Text(const std::string& bytes);  // \xNN for what a terminal can't show
std::string Csv_Field(const std::string& bytes);
std::string Json_String(const std::string& bytes);    // quoted, \udcNN for non-UTF-8 bytes
// The display width of a text that Terminal_Text produced.
std::size_t Display_Width(const std::string& utf8);
