// Timing a command the benchmarks start: wall time and peak memory.
#pragma once

#include <string>
#include <vector>

struct CommandSample {
    double seconds;
    long max_rss_kib;
    double cpu_seconds;  // user + system
};

// Runs argv with its stdout sent to /dev/null; ends the benchmark if the
// command cannot be started or fails.
CommandSample run_command(const std::vector<std::string>& argv);

double median(std::vector<double> values);

// Drops the page cache, dentries and inodes (root only); false when refused.
bool drop_caches();
