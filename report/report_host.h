// The terminal's host for a usage run: Ctrl-C is "Stop", and the pump redraws
// a one-line status on stderr when that is a terminal.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdint>
#include <string>

#include "analysis/run_host.h"

class ReportHost : public RunHost {
public:
    ReportHost(std::string root, SortChoice choice, int status_fd);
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
    const CountOptions& Options() const override { return count_options_; }
    void SetThreads(int threads) { count_options_.threads = threads; }

private:
    static void on_interrupt(int);
    void draw_status();

    static volatile std::sig_atomic_t stop_requested_;
    std::string root_;
    SortChoice choice_;
    DirLists lists_;
    CountOptions count_options_;
    int status_fd_;  // -1: no status line
    std::int64_t files_ = 0;
    std::int64_t bytes_ = 0;
    std::string last_file_;
    unsigned calls_ = 0;
    bool status_shown_ = false;
    std::chrono::steady_clock::time_point last_draw_{};
};
