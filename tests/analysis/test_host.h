// A run host for tests: plain members, and a hook that runs at the Nth pump
// so that a test can press "Stop" (or anything else) at exactly that point.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "analysis/run_host.h"

class TestHost : public RunHost {
public:
    bool stop = false;
    int pumps = 0;
    std::function<void(int pump)> on_pump;  // called with the pump's number, from 1
    std::string root;
    SortChoice choice;
    DirLists lists;
    std::vector<std::string> files_noted;
    std::vector<std::string> busy_log;
    CountOptions options = one_thread();  // pumps per file, as the tests of it count them
    std::mutex problems_lock;  // problems may come from several threads
    std::vector<std::pair<std::string, int>> problems;

    bool StopFlag() const override { return stop; }
    void SetStopFlag(bool on) override { stop = on; }
    void Pump() override {
        ++pumps;
        if (on_pump) on_pump(pumps);
    }
    void NoteFile(std::string_view dir, std::string_view name, std::int64_t) override {
        files_noted.push_back(std::string(dir) + std::string(name));
    }
    void EnterBusy() override { busy_log.push_back("enter"); }
    void ShowProgress() override { busy_log.push_back("show"); }
    void LeaveBusy() override { busy_log.push_back("leave"); }
    std::string RootDirectory() override { return root; }
    SortChoice CurrentSortChoice() const override { return choice; }
    DirLists& Lists() override { return lists; }
    const CountOptions& Options() const override { return options; }
    static CountOptions one_thread() {
        CountOptions o;
        o.threads = 1;
        return o;
    }
    void ReadProblem(std::string_view path, int error) override {
        std::lock_guard<std::mutex> hold(problems_lock);
        problems.emplace_back(std::string(path), error);
    }
};
