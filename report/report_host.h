// The terminal's host for a usage run: Ctrl-C is "Stop", the pump redraws a
// one-line status on stderr when that is a terminal, and read problems are
// named on stderr as they come.
#pragma once

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <mutex>
#include <string>

#include "analysis/run_host.h"

class ReportHost : public RunHost {
public:
    // `status_fd` -1: no status line. Problems go to `problem_fd`.
    ReportHost(std::string root, SortChoice choice, int status_fd, CountOptions options = {},
               int problem_fd = 2);
    ~ReportHost() override;

    // The first SIGINT sets the stop flag; a second one ends the program.
    static void InstallInterruptHandler();

    bool StopFlag() const override { return stop_requested_ != 0; }
    void SetStopFlag(bool on) override { stop_requested_ = on ? 1 : 0; }
    void Pump() override;
    void NoteFile(std::string_view dir, std::string_view name, std::int64_t size) override;
    void LeaveBusy() override;
    std::string RootDirectory() override { return root_; }
    SortChoice CurrentSortChoice() const override { return choice_; }
    DirLists& Lists() override { return lists_; }
    const CountOptions& Options() const override { return options_; }
    void ReadProblem(std::string_view path, int error) override;

    // Whether a read problem was named.
    bool HadReadProblem() const { return had_problem_.load(); }

private:
    static void on_interrupt(int);
    void draw_status();
    void clear_status();

    static volatile std::sig_atomic_t stop_requested_;
    std::string root_;
    SortChoice choice_;
    DirLists lists_;
    CountOptions options_;
    // The status line and the problem lines share stderr; problems may come
    // from the count's worker threads.
    std::mutex stderr_mutex_;
    std::atomic<bool> had_problem_{false};
    int problem_fd_;
    std::atomic<int> status_fd_;  // -1: no status line
    std::int64_t files_ = 0;
    std::int64_t bytes_ = 0;
    std::string last_file_;
    unsigned calls_ = 0;
    bool status_shown_ = false;
    std::chrono::steady_clock::time_point last_draw_{};
};
