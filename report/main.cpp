// larchfield-report: the usage run of the window, in a terminal.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <vector>

#include "analysis/usage_analysis.h"
#include "report_format.h"
#include "report_host.h"
#include "report_options.h"

namespace {

std::string working_directory() {
    std::vector<char> buf(4096);
    while (!getcwd(buf.data(), buf.size())) {
        if (errno != ERANGE) return "/";
        buf.resize(buf.size() * 2);
    }
    return buf.data();
}

// Why `root` cannot be counted, or empty when it can.
std::string unreadable_reason(const std::string& root) {
    const int fd = platform::Open_Directory(root);
    if (fd < 0) return std::strerror(errno);
    close(fd);
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    const ReportOptions options = Parse_Report_Options(std::vector<std::string>(argv + 1, argv + argc));
    switch (options.action) {
    case ReportOptions::Action::Help:
        std::cout << kReportUsage;
        return 0;
    case ReportOptions::Action::Version:
        std::cout << "larchfield-report 1.0\n";
        return 0;
    case ReportOptions::Action::UsageError:
        std::cerr << "larchfield-report: " << options.error << "\n\n" << kReportUsage;
        return 2;
    case ReportOptions::Action::Run:
        break;
    }

    const std::string root = Report_Root(options.directory, working_directory());
    if (const std::string why = unreadable_reason(root); !why.empty()) {
        std::cerr << "larchfield-report: cannot read directory '" << options.directory << "': " << why << '\n';
        return 1;
    }

    SortChoice choice;
    choice.by_name = options.by_name;
    choice.by_size = options.by_size;
    choice.by_files = options.by_files;
    choice.ascending = options.ascending;

    ReportHost host(root, choice, isatty(STDERR_FILENO) ? STDERR_FILENO : -1);
    host.SetThreads(options.threads);
    ReportHost::InstallInterruptHandler();
    ResultGrid grid;
    UsageAnalysis analysis(grid, host);
    Run_Usage_Report(analysis);
    const bool aborted = host.StopFlag();

    std::ios::sync_with_stdio(false);
    Write_Report(std::cout, options.format, grid, root, aborted);
    std::cout.flush();
    if (!std::cout) {
        std::cerr << "larchfield-report: cannot write the report: " << std::strerror(errno) << '\n';
        return 1;
    }
    return aborted ? 130 : 0;
}
