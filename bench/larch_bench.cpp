// make bench: larchfield-report against du on the benchmark tree, in runs
// alternated in one process, and the sort of 20,000 rows.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "analysis/usage_analysis.h"
#include "bench_tree.h"
#include "run_command.h"

namespace {

class QuietHost : public RunHost {
public:
    bool StopFlag() const override { return false; }
    void SetStopFlag(bool) override {}
    void Pump() override {}
    void NoteFile(std::string_view, std::string_view, std::int64_t) override {}
    std::string RootDirectory() override { return "/"; }
    SortChoice CurrentSortChoice() const override { return {}; }
    DirLists& Lists() override { return lists_; }

private:
    DirLists lists_;
};

double sort_seconds(int rows) {
    QuietHost host;
    ResultGrid grid;
    UsageAnalysis analysis(grid, host);
    std::mt19937 random(42);
    for (int r = 2; r < rows + 2; ++r) {
        grid.SetCell(0, r, "dir" + std::to_string(r));
        grid.SetCell(1, r, std::to_string(random() % 10000000) + " KB");
        grid.SetCell(2, r, std::to_string(random() % 100000));
    }
    grid.SetRowCount(rows + 2);
    const auto start = std::chrono::steady_clock::now();
    Sort_Grid_Column(analysis, 1, true, true);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: larch_bench LARCHFIELD-REPORT [RUNS]\n");
        return 2;
    }
    const std::string report = argv[1];
    const int runs = argc > 2 ? std::atoi(argv[2]) : 7;
    const std::string tree = Ensure_Bench_Tree();

    const std::vector<std::string> ours = {report, "--format", "csv", tree};
    const std::vector<std::string> du = {"du", "-sbx", tree};
    Run_Command(ours);  // warm the caches for both
    Run_Command(du);

    std::vector<double> our_times, du_times;
    long our_rss = 0, du_rss = 0;
    for (int i = 0; i < runs; ++i) {
        const CommandSample a = Run_Command(ours);
        const CommandSample b = Run_Command(du);
        our_times.push_back(a.seconds);
        du_times.push_back(b.seconds);
        our_rss = std::max(our_rss, a.max_rss_kib);
        du_rss = std::max(du_rss, b.max_rss_kib);
    }
    const double ours_s = Median(our_times), du_s = Median(du_times);
    std::printf("benchmark tree: %s (%d runs each, alternated, warm cache)\n", tree.c_str(), runs);
    std::printf("  larchfield-report --format csv  median %.3f s   peak memory %.1f MiB\n", ours_s, our_rss / 1024.0);
    std::printf("  du -sbx                         median %.3f s   peak memory %.1f MiB\n", du_s, du_rss / 1024.0);
    std::printf("  ratio larchfield-report / du    %.2f\n", ours_s / du_s);
    std::printf("sort of 20,000 rows by size: %.3f s\n", sort_seconds(20000));
    return 0;
}
