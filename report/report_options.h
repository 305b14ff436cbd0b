// larchfield-report's command line.
#pragma once

#include <string>
#include <vector>

enum class ReportFormat { Table, Csv, Json };

struct ReportOptions {
    enum class Action { Run, Help, Version, UsageError };
    Action action = Action::Run;
    std::string error;  // for UsageError
    bool by_name = true, by_size = false, by_files = false;
    bool ascending = true;
    ReportFormat format = ReportFormat::Table;
    std::string directory;  // as given
    int threads = 0;        // 0: the default for the directory's disk
};

ReportOptions Parse_Report_Options(const std::vector<std::string>& args);

extern const char* const kReportUsage;

// The run's root as the window's label would give it: absolute, normalised,
// with a trailing '/'.
std::string Report_Root(const std::string& directory, const std::string& working_dir);
