// Timing a command the benchmarks start: wall time, CPU time and peak memory.
#pragma once

#include <string>
#include <vector>

struct CommandSample {
    double seconds;
    long max_rss_kib;
    double cpu_seconds;  // user + system
    bool ok;             // started, and ended with status 0
};

// Starts the small process that starts the commands, so that a command's
// peak memory is its own: a child forked or spawned from a large benchmark
// process is charged that process's memory too. Call first thing in main.
void start_command_runner();

// Runs argv with its stdout sent to /dev/null; ends the benchmark if the
// command cannot be started or fails, unless `may_fail`.
CommandSample run_command(const std::vector<std::string>& argv, bool may_fail = false);

// Runs argv (no shell) and returns what it wrote to stdout; empty when it
// could not be started or failed.
std::string command_output(const std::vector<std::string>& argv);

double median(std::vector<double> values);

// Drops the page cache, dentries and inodes (root only); false when refused.
bool drop_caches();
