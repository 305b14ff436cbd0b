/*
 * Shows a one-line status while a run goes on, prints read problems and turns an interrupt into a
 * stop request. A ticker thread only raises a flag at intervals; the drawing happens in pump(), on
 * its caller's thread, from the values last noted. Status and problem lines may share a terminal,
 * so both are written under one mutex. A negative status descriptor turns the status line off, and
 * a failed status write makes it negative.
 */
#include "report/report_host.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "analysis/text_util.h"
#include "report/report_format.h"
#include "platform/path.h"

namespace report {

// Static because a signal handler is given no object, and of a type that a handler may write.
volatile std::sig_atomic_t ReportHost::stop_requested_ = 0;

ReportHost::ReportHost(std::string root, analysis::SortChoice choice, int status_fd, int problem_fd)
    : root_(std::move(root)), choice_(choice), problem_fd_(problem_fd), status_fd_(status_fd) {
    if (status_fd_ >= 0) ticker_ = std::thread([this] { tick(); });
}

ReportHost::~ReportHost() {
    if (ticker_.joinable()) {
        {
            // The flag changes under the mutex the ticker holds while testing it, so the wake-up
            // cannot fall between its test and its sleep. The join must come before the members
            // go.
            const std::lock_guard<std::mutex> lock(ticker_mutex_);
            ticker_quit_ = true;
        }
        ticker_wake_.notify_one();
        ticker_.join();
    }
    leave_busy();
}

void ReportHost::tick() {
    std::unique_lock<std::mutex> lock(ticker_mutex_);
    // A timeout with no quit request returns false and runs the body, so a draw falls due at most
    // about ten times a second.
    while (!ticker_wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return ticker_quit_; }))
        draw_due_.store(true, std::memory_order_relaxed);
}

void ReportHost::on_interrupt(int) {
    // A second interrupt ends the program. SIGINT is blocked while its handler runs, so the raised
    // signal takes its default action once this returns.
    if (stop_requested_) {
        std::signal(SIGINT, SIG_DFL);
        std::raise(SIGINT);
        return;
    }
    stop_requested_ = 1;
}

void ReportHost::install_interrupt_handler() {
    struct sigaction sa {};
    sa.sa_handler = &ReportHost::on_interrupt;
    sigemptyset(&sa.sa_mask);
    // System calls that can be restarted go on after an interrupt instead of failing with EINTR.
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
}

void ReportHost::note_file(std::string_view dir, std::string_view name, std::int64_t) {
    if (status_fd_ < 0) return;
    last_file_.assign(dir).append(name);
}

void ReportHost::note_totals(std::int64_t files, std::int64_t bytes) {
    files_ = files;
    bytes_ = bytes;
}

void ReportHost::pump() {
    if (!draw_due_.load(std::memory_order_relaxed) || status_fd_ < 0) return;
    draw_due_.store(false, std::memory_order_relaxed);
    draw_status();
}

void ReportHost::draw_status() {
    winsize ws{};
    std::size_t columns = 80;
    if (ioctl(status_fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) columns = ws.ws_col;

    std::string line =
        std::to_string(files_) + " files, " +
        (human_readable_ ? analysis::size_text(bytes_, analysis::SizeUnits::Du) : std::to_string(bytes_) + " bytes") +
        ", " + terminal_text(last_file_);
    // Cut to one screen line (less one column, so the cursor never wraps),
    // counting the columns each character takes.
    std::size_t shown = 0, cut = line.size();
    for (std::size_t i = 0; i < line.size();) {
        char32_t cp = 0;
        const std::size_t len = std::max<std::size_t>(analysis::utf8_sequence(line, i, cp), 1);
        const std::size_t width = analysis::display_width(std::string_view(line).substr(i, len));
        // On 80 columns the text may fill 79. With 78 shown, a character two columns wide would
        // make 80, so the cut falls before it.
        if (shown + width > columns - 1) {
            cut = i;
            break;
        }
        shown += width;
        i += len;
    }
    line.resize(cut);
    const std::string out = "\r\033[K" + line;
    const std::lock_guard<std::mutex> lock(stderr_mutex_);
    if (write(status_fd_, out.data(), out.size()) < 0) status_fd_ = -1;
    status_shown_ = true;
}

// Callers hold stderr_mutex_; locking it here as well would deadlock, as a std::mutex is not
// recursive.
void ReportHost::clear_status() {
    if (!status_shown_ || status_fd_ < 0) return;
    static const char clear[] = "\r\033[K";
    if (write(status_fd_, clear, sizeof clear - 1) < 0) status_fd_ = -1;
    status_shown_ = false;
}

void ReportHost::leave_busy() {
    const std::lock_guard<std::mutex> lock(stderr_mutex_);
    clear_status();
}

void ReportHost::read_problem(std::string_view path, int error, analysis::ProblemKind kind) {
    // Returning here also leaves had_problem_ unset, so a vanished entry does not affect the
    // outcome.
    if (error == ENOENT) return;  // gone during the run: nothing was there to count
    const std::string shown = platform::without_trailing_slashes(std::string(path));
    const char* what = kind == analysis::ProblemKind::Entry ? "cannot examine '" : "cannot read directory '";
    char reason[256];
    const std::string line = std::string("larchfield-report: ") + what + terminal_text(shown) +
                             "': " + strerror_r(error, reason, sizeof reason) + '\n';
    const std::lock_guard<std::mutex> lock(stderr_mutex_);
    had_problem_ = true;
    clear_status();  // the line goes above the status, which the next draw puts back
    if (write(problem_fd_, line.data(), line.size()) < 0) {
        // Nowhere to say it; the exit status still tells.
    }
}

}  // namespace report
