/*
 * Carries out --export and --import and prints the report. run_export counts a directory through a
 * UsageAnalysis into an assembler and writes the file only once the count is complete. run_import
 * goes the other way: it reads a scan, fills a ResultGrid with its rows, sorts them and hands the
 * grid to print_report. Both use a ReportHost, whose stop flag is set by Ctrl-C, and both return
 * the program's exit status.
 */
#include "report/scan_report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <iostream>
#include <memory>
#include <new>
#include <system_error>
#include <thread>

#include "analysis/export_output.h"
#include "analysis/grid_texts.h"
#include "analysis/imported_rows.h"
#include "analysis/ncdu_reader.h"
#include "analysis/ncdu_writer.h"
#include "analysis/result_sort.h"
#include "analysis/usage_analysis.h"
#include "analysis/usage_run.h"
#include "platform/path.h"
#include "report/report_format.h"
#include "report/report_host.h"

namespace report {

namespace {

constexpr const char* kProgram = "larchfield-report: ";

// Returns 1 so that a caller can name the problem and leave with `return fail(...)`.
int fail(const std::string& line) {
    std::cerr << kProgram << line << '\n';
    return 1;
}

std::string quoted(const std::string& path) { return "'" + terminal_text(path) + "'"; }

}  // namespace

// The host and print_report's order check both take their choice from here, so the rows are
// checked against the order they were sorted by.
analysis::SortChoice sort_choice_of(const ReportOptions& options) {
    analysis::SortChoice choice;
    choice.by_name = options.by_name;
    choice.by_size = options.by_size;
    choice.by_files = options.by_files;
    choice.ascending = options.ascending;
    // The table's -h sizes are the bytes, and its order follows what it shows.
    choice.exact_size = options.human_readable && options.format == ReportFormat::Table;
    return choice;
}

// With options.largest set and no list given, an empty list is written; the grid is not used then.
int print_report(const ReportOptions& options, const analysis::ResultGrid& grid, const std::string& root, bool aborted,
                 const analysis::LargestFilesList* largest) {
    ReportView view;
    view.format = options.format;
    view.human_readable = options.human_readable;
    view.mark_problems = options.mark_problems;
    view.aborted = aborted;
    // A stop during the final sort leaves every row, in the order reached;
    // only the json tells whether they stand sorted, so only it looks.
    if (options.format == ReportFormat::Json && options.largest <= 0)
        view.sorted = rows_in_order(grid, sort_choice_of(options));
    std::ios::sync_with_stdio(false);
    if (options.largest > 0) write_largest(std::cout, view, largest ? *largest : analysis::LargestFilesList{}, root);
    else write_report(std::cout, view, grid, root);
    // Output still in the buffer may fail only when it is flushed, on a full disk for example, so
    // the stream is tested after this and not before.
    std::cout.flush();
    if (!std::cout) return fail(std::string("cannot write the report: ") + std::strerror(errno));
    return 0;
}

int run_export(const ReportOptions& options, const std::string& root) {
    const bool to_stdout = options.export_file == "-";
    const std::string shown = to_stdout ? "to standard output" : quoted(options.export_file);
    int fd = STDOUT_FILENO;
    if (!to_stdout) {
        // Opened before the count, so that a path that cannot be written fails at once and not
        // after a long run. O_TRUNC is left out because the emptying is done further down.
        fd = ::open(options.export_file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) return fail("cannot write the export " + shown + ": " + std::strerror(errno));
    }
    // Declared before the Emptier and so destroyed after it: on every early return the thread is
    // joined before the descriptor is closed. Standard output is not ours to close.
    struct Closer {
        int fd;
        bool own;
        ~Closer() {
            if (own && fd >= 0) ::close(fd);
        }
    } closer{fd, !to_stdout};
    // An old export is emptied beside the count: freeing a large file's
    // pages would otherwise hold up the count's start. Waited for before the
    // file is written or closed.
    struct Emptier {
        std::thread thread;
        // Written by the thread and read only after the join in wait(), so it needs no lock.
        // wait() may be called again, as a joined thread is no longer joinable.
        int error = 0;
        int wait() {
            if (thread.joinable()) thread.join();
            return error;
        }
        ~Emptier() { wait(); }
    } emptier;
    struct stat st {};
    // A new or empty file has nothing to free, and a pipe or device cannot be truncated.
    if (!to_stdout && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        auto empty = [fd, &error = emptier.error] {
            if (::ftruncate(fd, 0) != 0) error = errno;
        };
        try {
            emptier.thread = std::thread(empty);
        } catch (const std::system_error&) {
            // No thread could be started, so the file is emptied here and the count starts a
            // little later.
            empty();
        }
    }

    // Shared by the ExportOutput, through which the count fills it, and by this function, which
    // writes it out afterwards.
    auto assembler = std::make_shared<analysis::ExportAssembler>();
    if (const int error = assembler->error())
        return fail(std::string("cannot make the export's temporary file: ") + std::strerror(error));

    const int status_fd = !options.quiet && isatty(STDERR_FILENO) ? STDERR_FILENO : -1;
    ReportHost host(root, sort_choice_of(options), status_fd, STDERR_FILENO);
    host.set_human_readable(options.human_readable);
    ReportHost::install_interrupt_handler();
    analysis::ResultGrid grid;
    analysis::UsageAnalysis analysis(grid, host, options.count);
    analysis.add_output(std::make_shared<analysis::ExportOutput>(assembler));
    // The time is taken before the count, so the export carries the moment the scan began.
    const analysis::NcduMetadata meta{"larchfield", LARCHFIELD_VERSION, static_cast<std::int64_t>(std::time(nullptr))};
    try {
        analysis::run_usage_report(analysis);
        // A stopped count is not the tree: nothing is written.
        if (host.stop_flag()) {
            std::cerr << kProgram << "stopped: no export written\n";
            // 128 plus SIGINT's number 2, the shell's convention for a program ended by Ctrl-C.
            return 130;
        }
        // A truncation finishing later would cut off what the writer had already written, and a
        // failed one could leave old bytes behind a shorter export.
        if (const int error = emptier.wait())
            return fail("cannot write the export " + shown + ": " + std::strerror(error));
        analysis::NcduWriter writer(fd, meta);
        const std::string failed = assembler->write_to(writer);
        // Called even if write_to failed; the assembler's own message then goes first.
        const int error = writer.finish();
        if (!failed.empty()) return fail("cannot write the export " + shown + ": " + failed);
        if (error) return fail("cannot write the export " + shown + ": " + std::strerror(error));
    } catch (const std::bad_alloc&) {
        return fail("out of memory");
    }
    if (closer.own) {
        // Cleared first so that Closer does not close the descriptor a second time. The explicit
        // close is there for its result, as some file systems report a failed write only then.
        closer.own = false;
        if (::close(fd) != 0) return fail("cannot write the export " + shown + ": " + std::strerror(errno));
    }
    return host.had_read_problem() ? 1 : 0;
}

int run_import(const ReportOptions& options) {
    const bool from_stdin = options.import_file == "-";
    const std::string shown = from_stdin ? "standard input" : quoted(options.import_file);
    int fd = STDIN_FILENO;
    if (!from_stdin) {
        fd = ::open(options.import_file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return fail("cannot read " + shown + ": " + std::strerror(errno));
    }
    analysis::ImportedRows scan(options.directory, {options.count.disk_usage, options.count.hard_links_once},
                                options.count.exclude);
    std::string error;
    try {
        error = analysis::read_ncdu(fd, scan);
    } catch (const std::bad_alloc&) {
        error = "out of memory";
    }
    // Closed before the error is looked at, so that both outcomes pass here.
    if (!from_stdin) ::close(fd);
    if (!error.empty()) return fail(shown + ": " + error);
    if (!scan.found())
        return fail(shown + ": the scan holds no directory " +
                    quoted(options.directory.empty() ? "." : options.directory));
    const std::string root = platform::with_trailing_slash(scan.target_path());

    analysis::ResultGrid grid;
    analysis::write_column_titles(grid);
    analysis::write_row(grid, analysis::kTotalsRow, analysis::totals_row(-1, -1));
    // Starts one below the first data row because the loop raises it before use. It ends on the
    // last row filled, so row + 1 is the row count, also for a scan without rows.
    int row = analysis::kFirstDataRow - 1;
    bool problems = false;
    for (analysis::ImportedRow& r : scan.rows()) {
        grid.SetCell(0, ++row, r.parent ? analysis::kParentRowName : r.name);
        analysis::RowInfo info =
            analysis::counted_row(r.parent ? analysis::RowKind::Parent : analysis::RowKind::Subdirectory, r.files,
                                  r.bytes);
        info.other_file_system = r.other_file_system;
        if (r.problems > 0) {
            // What the scan could not read, as a count names it on stderr.
            problems = true;
            std::cerr << kProgram << shown << " says " << quoted(r.first_problem) << " could not be read";
            // With 3 problems in a row, the first is named and "and 2 more in its row" follows.
            if (r.problems > 1) std::cerr << ", and " << r.problems - 1 << " more in its row";
            std::cerr << '\n';
            analysis::RowProblems list;
            list.add(r.first_problem, 0);
            // Set after add, so that the row carries the scan's full number although only one path
            // is listed.
            list.count = r.problems;
            info.set_problems(list);
        }
        analysis::write_row(grid, row, std::move(info));
    }
    grid.SetRowCount(row + 1);

    ReportHost host(root, sort_choice_of(options), -1, STDERR_FILENO);
    ReportHost::install_interrupt_handler();
    // Made only for the sort, which takes its grid and host from it; no count is run.
    analysis::UsageAnalysis analysis(grid, host, options.count);
    // Summed before the sort and written after it, over the -1 values put there at the start, also
    // when Ctrl-C cuts the sort short.
    analysis::RowInfo totals = analysis::sum_of_rows(grid);
    analysis::sort_by_choice(analysis);
    analysis::write_row(grid, analysis::kTotalsRow, std::move(totals));
    // aborted is false since the scan was read whole; at most the sort was stopped. A failed write
    // counts before a stop, and a stop before read problems.
    if (const int status = print_report(options, grid, root, false); status != 0) return status;
    if (host.stop_flag()) return 130;
    return problems ? 1 : 0;
}

}  // namespace report
