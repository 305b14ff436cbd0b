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
CommandSample Run_Command(const std::vector<std::string>& argv);

double Median(std::vector<double> values);

// Drops the page cache, dentries and inodes (root only); false when refused.
bool Drop_Caches();
