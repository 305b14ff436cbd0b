// larchfield-report's command line.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "analysis/count_options.h"
#include "analysis/run_host.h"

namespace report {

enum class ReportFormat { Table, Csv, Json };

struct ReportOptions {
    enum class Action { Run, Help, Version, UsageError };
    Action action = Action::Run;
    std::string error;  // for UsageError
    bool by_name = true, by_size = false, by_files = false;
    bool ascending = true;
    ReportFormat format = ReportFormat::Table;
    bool human_readable = false;  // table only
    bool quiet = false;           // no status line
    bool mark_problems = false;   // table: " (!)" after the name of a row with read problems
    std::size_t largest = 0;      // --largest N: the N largest files instead of the rows
    analysis::CountOptions count;
    std::string directory = ".";  // as given; with --import, the PATH within the scan
    std::string export_file;      // --export: where the scan goes ("-": stdout); empty: no export
    std::string import_file;      // --import: the scan to read ("-": stdin); empty: count DIRECTORY
};

// `args` without the program's name. getopt_long underneath: short options
// may be bundled, options and the operand may come in any order, "--" ends
// the options, and a long option may be shortened while it stays unambiguous.
ReportOptions parse_report_options(const std::vector<std::string>& args);

extern const char* const kReportUsage;

}  // namespace report
