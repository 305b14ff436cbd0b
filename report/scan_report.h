// larchfield-report's scans: --export writes the counted tree in the JSON
// format ncdu and gdu share, --import reports on a tree read from one.
#pragma once

#include <string>

#include "analysis/largest_files_output.h"
#include "analysis/result_grid.h"
#include "analysis/run_host.h"
#include "report/report_options.h"

namespace report {

// Counts `root` (resolved, with a trailing '/') into options.export_file;
// the exit status.
int run_export(const ReportOptions& options, const std::string& root);

// The rows of options.directory within the scan options.import_file, in the
// report's format; the exit status.
int run_import(const ReportOptions& options);

// The sort the options ask for.
analysis::SortChoice sort_choice_of(const ReportOptions& options);

// The rows to stdout as the options ask, sorted or as far as the sort got;
// the exit status of a report that could be written (0), else 1.
// The report of a count or a scan; with --largest, the largest files the
// count kept (`largest`) instead of the rows.
int print_report(const ReportOptions& options, const analysis::ResultGrid& grid, const std::string& root, bool aborted,
                 const analysis::LargestFilesList* largest = nullptr);

}  // namespace report
