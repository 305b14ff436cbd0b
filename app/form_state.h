// What the main window is doing, as its handlers ask it before they act:
// whether a request may run now or waits for a sort, whether a close waits
// for the handler under way, whether the program is ending. The requests
// held back meanwhile are kept here too.
#pragma once

#include <functional>
#include <string>

#include "analysis/usage_analysis.h"
#include "app/held_back_handlers.h"

namespace app {

class FormState {
public:
    enum class Phase {
        idle,           // nothing under way: a request runs at once
        running,        // a handler is under way (a count, a box): a request runs inside its pump
        sorting,        // a sort is under way: a request that may move rows waits for its end
        close_pending,  // closed during a handler: the window closes when the outermost one returns
        ending,         // the program ends (the close goes ahead, or the session ends): nothing more starts
    };

    // The run and sort depths are the analysis's own; the state only reads them.
    explicit FormState(const analysis::UsageAnalysis& analysis) : analysis_(analysis) {}

    Phase phase() const;
    // A count or a sort is under way, whatever else is: a change of
    // directory waits for its end.
    bool counting_or_sorting() const { return analysis_.run_in_progress() || analysis_.sort_in_progress(); }

    // Around every handler that may pump; only the outermost one's end lets
    // what waited for it go on.
    void handler_began() { ++depth_; }
    void handler_ended() { --depth_; }
    bool handler_under_way() const { return depth_ > 0; }

    // A close asked for while a handler is under way. Still known while a
    // sort inside that handler makes the phase `sorting`.
    void ask_close() { close_pending_ = true; }
    bool close_pending() const { return close_pending_ && !ending_; }
    // From here on nothing held back or asked for runs.
    void end();

    // A request held back until the sort (or count) under way has ended.
    void hold(const std::string& request, std::function<void()> body, bool latest_wins);
    bool has_held() const { return !held_.empty(); }
    HeldBackHandlers::Handler take_held() { return held_.take_first(); }

    // True at the window's first showing only.
    bool first_showing();

private:
    const analysis::UsageAnalysis& analysis_;
    int depth_ = 0;
    bool close_pending_ = false;
    bool ending_ = false;
    bool shown_ = false;
    HeldBackHandlers held_;
};

}  // namespace app
