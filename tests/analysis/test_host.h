// A run host for tests: plain members, and a hook that runs at the Nth pump
// so that a test can press "Stop" (or anything else) at exactly that point.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "analysis/count_options.h"
#include "analysis/run_host.h"

class TestHost : public analysis::RunHost {
public:
    bool stop = false;
    int pumps = 0;
    std::function<void(int pump)> on_pump;  // called with the pump's number, from 1
    std::string root;
    analysis::SortChoice choice;
    std::vector<std::string> files_noted;
    bool want_notes = true;                                     // what note_wanted says
    std::vector<std::pair<std::int64_t, std::int64_t>> totals;  // files and bytes, as given
    std::vector<std::string> busy_log;
    std::mutex problems_lock;  // problems may come from several threads
    std::vector<std::pair<std::string, int>> problems;
    std::map<std::string, analysis::ProblemKind> problem_kinds;  // by path

    bool stop_flag() const override { return stop; }
    void set_stop_flag(bool on) override { stop = on; }
    void pump() override {
        ++pumps;
        if (on_pump) on_pump(pumps);
    }
    void note_file(std::string_view dir, std::string_view name, std::int64_t) override {
        files_noted.push_back(std::string(dir) + std::string(name));
    }
    bool note_wanted() override { return want_notes; }
    void note_totals(std::int64_t files, std::int64_t bytes) override { totals.emplace_back(files, bytes); }
    void enter_busy() override { busy_log.push_back("enter"); }
    void show_progress() override { busy_log.push_back("show"); }
    void leave_busy() override { busy_log.push_back("leave"); }
    std::string root_directory() override { return root; }
    analysis::SortChoice current_sort_choice() const override { return choice; }
    // What the tests' runs count with unless they say: one thread, which
    // pumps per file, as the tests of it count them.
    static analysis::CountOptions one_thread() {
        analysis::CountOptions o;
        o.threads = 1;
        return o;
    }
    void read_problem(std::string_view path, int error, analysis::ProblemKind kind) override {
        std::lock_guard<std::mutex> hold(problems_lock);
        problems.emplace_back(std::string(path), error);
        problem_kinds[std::string(path)] = kind;
    }
};
