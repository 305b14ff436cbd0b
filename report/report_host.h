// The terminal's host for a usage run: Ctrl-C is "Stop", the pump redraws a
// one-line status on stderr when that is a terminal, and read problems are
// named on stderr as they come.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "analysis/result_grid.h"
#include "analysis/run_host.h"

namespace report {

class ReportHost : public analysis::RunHost {
public:
    // `status_fd` -1: no status line. Problems go to `problem_fd`.
    ReportHost(std::string root, analysis::SortChoice choice, int status_fd, int problem_fd = 2);
    ~ReportHost() override;

    // The first SIGINT sets the stop flag; a second one ends the program.
    static void install_interrupt_handler();

    bool stop_flag() const override { return stop_requested_ != 0; }
    void set_stop_flag(bool on) override { stop_requested_ = on ? 1 : 0; }
    void pump() override;
    bool pump_shows_rows() const override { return false; }
    void note_file(std::string_view dir, std::string_view name, std::int64_t size) override;
    bool note_wanted() override { return status_fd_ >= 0 && draw_due_.load(std::memory_order_relaxed); }
    void note_totals(std::int64_t files, std::int64_t bytes) override;
    void leave_busy() override;
    std::string root_directory() override { return root_; }
    analysis::SortChoice current_sort_choice() const override { return choice_; }
    void read_problem(std::string_view path, int error, analysis::ProblemKind kind) override;

    // Whether a read problem was named.
    bool had_read_problem() const { return had_problem_.load(); }


    // The status's size as -h writes sizes (24M), not in bytes.
    void set_human_readable(bool on) { human_readable_ = on; }

private:
    static void on_interrupt(int);
    void draw_status();
    void clear_status();
    void tick();

    static volatile std::sig_atomic_t stop_requested_;
    std::string root_;
    analysis::SortChoice choice_;
    // The status line and the problem lines share stderr; problems may come
    // from the count's worker threads.
    std::mutex stderr_mutex_;
    std::atomic<bool> had_problem_{false};
    int problem_fd_;
    std::atomic<int> status_fd_;  // -1: no status line
    // pump and note_file come from the run's own thread only.
    std::int64_t files_ = 0, bytes_ = 0;  // the run's running totals
    std::string last_file_;
    bool status_shown_ = false;
    bool human_readable_ = false;
    // The pump may come per file or only now and then; a ticker says when a
    // redraw is due, so that the pump itself never looks at a clock.
    std::atomic<bool> draw_due_{false};
    std::mutex ticker_mutex_;
    std::condition_variable ticker_wake_;
    bool ticker_quit_ = false;
    std::thread ticker_;
};

}  // namespace report
