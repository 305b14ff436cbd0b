// larchfield-report: the usage run of the window, in a terminal.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>
#include <new>
#include <vector>

#include "analysis/usage_analysis.h"
#include "analysis/usage_run.h"
#include "platform/dir_search.h"
#include "platform/machine.h"
#include "platform/process_limits.h"
#include "platform/path.h"
#include "platform/start_directory.h"
#include "report/report_format.h"
#include "report/report_host.h"
#include "report/report_options.h"
#include "report/scan_report.h"

int main(int argc, char** argv) {
    platform::settle_allocator_arenas();
    // A reader that goes away (a closed pipe) is a write error to report,
    // not a signal that ends the program without a word.
    std::signal(SIGPIPE, SIG_IGN);
    platform::raise_descriptor_limit();  // a deep count holds a descriptor per level
    const report::ReportOptions options = report::parse_report_options(std::vector<std::string>(argv + 1, argv + argc));
    switch (options.action) {
    case report::ReportOptions::Action::Help: std::cout << report::kReportUsage; return 0;
    case report::ReportOptions::Action::Version: std::cout << "larchfield-report " LARCHFIELD_VERSION "\n"; return 0;
    case report::ReportOptions::Action::UsageError:
        // What is wrong, and where to read more, as du does: the whole help would bury the one line.
        std::cerr << "larchfield-report: " << options.error << "\n"
                  << "Try 'larchfield-report --help' for more information.\n";
        return 2;
    case report::ReportOptions::Action::Run: break;
    }
    if (!options.import_file.empty()) return report::run_import(options);

    // The directory as the kernel resolves it, readable, with a trailing '/'.
    std::string root;
    if (const int error = platform::resolve_start_directory(options.directory, platform::StartAccess::Read, root);
        error != 0) {
        std::cerr << "larchfield-report: cannot read directory '" << report::terminal_text(options.directory)
                  << "': " << std::strerror(error) << '\n';
        return 1;
    }
    root = platform::with_trailing_slash(std::move(root));
    if (!options.export_file.empty()) return report::run_export(options, root);

    const analysis::SortChoice choice = report::sort_choice_of(options);

    const int status_fd = !options.quiet && isatty(STDERR_FILENO) ? STDERR_FILENO : -1;
    report::ReportHost host(root, choice, status_fd, STDERR_FILENO);
    host.set_human_readable(options.human_readable);
    report::ReportHost::install_interrupt_handler();
    analysis::ResultGrid grid;
    analysis::UsageAnalysis analysis(grid, host, options.count);
    try {
        analysis::run_usage_report(analysis);
    } catch (const std::bad_alloc&) {
        std::cerr << "larchfield-report: out of memory\n";
        return 1;
    }

    const bool aborted = host.stop_flag();
    if (report::print_report(options, grid, root, aborted, analysis.largest_files().get()) != 0) return 1;
    if (aborted) return 130;
    return host.had_read_problem() ? 1 : 0;
}
