// Timing a command the benchmarks start: wall time, CPU time and peak memory.
#pragma once

#include <string>
#include <vector>

struct CommandSample {
    double seconds;
    long max_rss_kib;
    double cpu_seconds;  // user + system
};

// Starts the small process that starts the commands, so that a command's
// peak memory is its own: a child forked or spawned from a large benchmark
// process is charged that process's memory too. Call first thing in main.
void start_command_runner();

// Runs argv with its stdout sent to /dev/null; ends the benchmark if the
// command cannot be started or fails.
CommandSample run_command(const std::vector<std::string>& argv);

double median(std::vector<double> values);

// Drops the page cache, dentries and inodes (root only); false when refused.
bool drop_caches();
