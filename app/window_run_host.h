// The window as a usage run's host: the stop flag, the message pump, the
// progress label, the busy state (cursor and buttons), the root and the sort
// choice as the controls have them, and the problems a run met.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include <QString>

#include "analysis/usage_analysis.h"

namespace Ui {
class TMainForm1;
}
class QWidget;

namespace app {

class WindowRunHost : public analysis::RunHost {
public:
    // `analysis` is the run this host serves; it is only asked, during a
    // pump, whether a count is under way, so it may be made after the host.
    WindowRunHost(QWidget& window, Ui::TMainForm1& ui, const analysis::ResultGrid& grid,
                  const analysis::UsageAnalysis& analysis);

    // The pump dispatches at most once per interval and returns at once
    // otherwise, so counting runs at file-system speed. Tests set 0 and a
    // hook that acts at the Nth pump.
    void set_pump_interval(std::chrono::nanoseconds interval) { pump_interval_ = interval; }
    void set_pump_hook(std::function<void(int pump)> hook) { pump_hook_ = std::move(hook); }
    // The longest time between two dispatches of the last run's pump.
    std::chrono::nanoseconds longest_pump_gap() const { return longest_gap_; }

    // The directory the last run counted (read as it started); empty before the first.
    const std::string& counted_root() const { return counted_root_; }
    // Whether that run counted disk usage rather than apparent sizes.
    bool counted_disk_usage() const { return counted_disk_usage_; }
    // Called as a run enters and leaves its busy state, for the windows that
    // follow the count.
    void set_busy_hook(std::function<void()> hook) { busy_hook_ = std::move(hook); }

    // What the last count was: when it ended, how long it took, whether it
    // was stopped, and the size and links it counted with.
    struct CountFacts {
        std::chrono::system_clock::time_point at{};
        std::chrono::steady_clock::duration took{};
        bool stopped = false;
        bool disk_usage = false;
        bool hard_links_once = false;
    };
    const CountFacts& last_count() const { return last_count_; }

    // The directory the grid's rows are of: the counted root, or the one
    // shown since from the last count's kept tree; empty before the first run.
    const std::string& shown_root() const { return shown_root_; }
    // The rows of `directory` are now the kept tree's, from the last count.
    void show_kept(const std::string& directory);
    // The rows are a scan's, read from a file: `heading` names the file and
    // who made it when. end_scan goes back to the live count's line.
    void show_scan(const QString& heading);
    void end_scan();
    bool showing_scan() const { return scan_; }

    // The line under the grid once a run is over (`Run_Summary_Label`): when
    // the rows were counted, or that they come from an earlier count, the
    // size they were counted with and the places they could not read.
    void show_problem_summary();
    QString run_summary_text() const;

    bool stop_flag() const override { return stop_; }
    void set_stop_flag(bool on) override;
    void pump() override;
    void note_file(std::string_view dir, std::string_view name, std::int64_t size) override;
    bool note_wanted() override;
    void enter_busy() override;
    void show_progress() override;
    void leave_busy() override;
    std::string root_directory() override;
    analysis::SortChoice current_sort_choice() const override;

private:
    void dispatch();
    QString summary_details() const;

    QWidget& window_;
    Ui::TMainForm1& ui_;
    const analysis::ResultGrid& grid_;
    const analysis::UsageAnalysis& analysis_;

    bool stop_ = false;
    std::string counted_root_;
    bool counted_disk_usage_ = false;
    std::function<void()> busy_hook_;
    std::string shown_root_;
    bool from_kept_ = false;
    bool scan_ = false;
    QString scan_heading_;
    std::chrono::steady_clock::time_point started_{};
    CountFacts last_count_;
    std::string last_file_;
    std::chrono::nanoseconds pump_interval_ = std::chrono::milliseconds(15);
    std::chrono::steady_clock::time_point last_dispatch_{};
    std::chrono::nanoseconds longest_gap_{0};
    std::function<void(int)> pump_hook_;
    int pumps_ = 0;
};

}  // namespace app
