// The arguments every benchmark program takes: the larchfield-report to
// compare with, and how many runs to take the median of.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

struct BenchArguments {
    std::string report;
    int runs = 0;
};

// Null, after the usage line, when the report program is missing.
inline std::optional<BenchArguments> bench_arguments(int argc, char** argv, const char* program, int default_runs) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s LARCHFIELD-REPORT [RUNS]\n", program);
        return std::nullopt;
    }
    return BenchArguments{argv[1], argc > 2 ? std::atoi(argv[2]) : default_runs};
}
