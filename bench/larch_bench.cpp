// make bench: larchfield-report side by side with du, gdu, find and ncdu on
// the benchmark trees, in runs alternated in one process; medians and the
// ratios printed. Ratios count, not absolute times.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "analysis/tree_walk.h"
#include "analysis/usage_analysis.h"
#include "bench/bench_arguments.h"
#include "bench/bench_tree.h"
#include "bench/run_command.h"

using namespace analysis;

namespace {

struct Side {
    double wall = 0, cpu = 0;
    long rss_kib = 0;
};

// A host that shows nothing and sorts nothing: no key is checked.
class QuietHost : public RunHost {
public:
    QuietHost(std::string root, int threads) : root_(std::move(root)) { options_.threads = threads; }
    bool stop_flag() const override { return false; }
    void set_stop_flag(bool) override {}
    void pump() override {}
    void note_file(std::string_view, std::string_view, std::int64_t) override {}
    std::string root_directory() override { return root_; }
    SortChoice current_sort_choice() const override { return {false, false, false, true}; }
    DirLists& dir_lists() override { return lists_; }
    const CountOptions& count_options() const override { return options_; }

private:
    std::string root_;
    DirLists lists_;
    CountOptions options_;
};

// How long a run goes on after its stop flag is set from the pump: the
// flag is set on the first pump 100 ms into the run.
double stop_latency_ms(const std::string& tree, int threads) {
    class StoppingHost : public QuietHost {
    public:
        using QuietHost::QuietHost;
        bool stop_flag() const override { return stop_; }
        void set_stop_flag(bool on) override { stop_ = on; }
        void pump() override {
            if (stop_ || std::chrono::steady_clock::now() - start < std::chrono::milliseconds(100)) return;
            stop_ = true;
            stopped_at = std::chrono::steady_clock::now();
        }
        std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now(), stopped_at{};

    private:
        bool stop_ = false;
    };
    StoppingHost host(tree, threads);
    ResultGrid grid;
    UsageAnalysis analysis(grid, host);
    run_usage_report(analysis);
    if (host.stopped_at == std::chrono::steady_clock::time_point{}) return -1;  // ended first
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - host.stopped_at).count();
}

bool have(const char* program) {
    const std::string path = std::string("/usr/bin/") + program;
    return access(path.c_str(), X_OK) == 0;
}

// Runs a and b alternately; `cold` drops the page cache before each run.
std::pair<Side, Side> compare(const std::vector<std::string>& a, const std::vector<std::string>& b, int runs,
                              bool cold = false) {
    if (!cold) {  // warm the caches for both
        run_command(a);
        run_command(b);
    }
    std::vector<double> aw, ac, bw, bc;
    Side sa, sb;
    for (int i = 0; i < runs; ++i) {
        for (int k = 0; k < 2; ++k) {
            if (cold) drop_caches();
            const CommandSample s = run_command(k == 0 ? a : b);
            (k == 0 ? aw : bw).push_back(s.seconds);
            (k == 0 ? ac : bc).push_back(s.cpu_seconds);
            Side& side = k == 0 ? sa : sb;
            side.rss_kib = std::max(side.rss_kib, s.max_rss_kib);
        }
    }
    sa.wall = median(aw), sa.cpu = median(ac);
    sb.wall = median(bw), sb.cpu = median(bc);
    return {sa, sb};
}

void print(const char* title, const char* a_name, const char* b_name, const std::pair<Side, Side>& r) {
    const auto& [a, b] = r;
    std::printf("%s\n", title);
    std::printf("  %-34s wall %.3f s  cpu %.3f s  peak memory %.1f MiB\n", a_name, a.wall, a.cpu, a.rss_kib / 1024.0);
    std::printf("  %-34s wall %.3f s  cpu %.3f s  peak memory %.1f MiB\n", b_name, b.wall, b.cpu, b.rss_kib / 1024.0);
    std::printf("  ratio wall %.2fx   ratio cpu %.2fx\n", a.wall / b.wall, a.cpu / b.cpu);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const auto arguments = bench_arguments(argc, argv, "larch_bench", 7);
    if (!arguments) return 2;
    const std::string report = arguments->report;
    const int runs = arguments->runs;
    const std::string tree = ensure_bench_tree();
    const std::string wide = ensure_wide_tree();
    const std::string deep = ensure_deep_tree();

    std::vector<std::string> ours = {report, "--format", "csv"};
    const int root_fd = platform::open_directory(tree);
    const int threads = default_thread_count(root_fd);
    close(root_fd);
    std::printf("default thread count here: %d\n", threads);
    auto with = [](std::vector<std::string> cmd, const std::string& dir) {
        cmd.push_back(dir);
        return cmd;
    };
    std::printf("trees in %s (%d runs each, alternated)\n\n", tree.c_str(), runs);

    if (have("gdu")) {
        const std::vector<std::string> gdu = {"gdu", "-n", "-p", "-x", "-a", tree};
        print("warm cache, 300k tree: larchfield-report vs gdu -n -p -x -a", "larchfield-report", "gdu",
              compare(with(ours, tree), gdu, runs));
        if (drop_caches()) {
            print("cold cache (caches dropped before each run), 300k tree: vs gdu", "larchfield-report", "gdu",
                  compare(with(ours, tree), gdu, std::max(3, runs / 2), true));
        } else {
            std::printf("cold cache: skipped, the page cache cannot be dropped here (needs root)\n\n");
        }
    } else {
        std::printf("gdu not installed: warm and cold comparisons skipped\n");
    }
    print("\nwarm cache, 300k tree: larchfield-report --threads 1 vs du -sbx", "larchfield-report --threads 1",
          "du -sbx", compare({report, "--format", "csv", "--threads", "1", tree}, {"du", "-sbx", tree}, runs));
    print("\nwide tree (100,000 subdirectories): larchfield-report vs du -sbx", "larchfield-report", "du -sbx",
          compare(with(ours, wide), {"du", "-sbx", wide}, runs));
    print("\ndeep tree (a chain of 20,000): larchfield-report vs find", "larchfield-report", "find",
          compare(with(ours, deep), {"find", deep}, runs));
    print("\ndeep tree, --threads 1 vs du -sbx", "larchfield-report --threads 1", "du -sbx",
          compare({report, "--format", "csv", "--threads", "1", deep}, {"du", "-sbx", deep}, runs));
    if (have("ncdu")) {
        print("\nfor the record, warm 300k tree: larchfield-report vs ncdu -0 -x -o /dev/null", "larchfield-report",
              "ncdu", compare(with(ours, tree), {"ncdu", "-0", "-x", "-o", "/dev/null", tree}, runs));
    }
    // Last: this grows this process, whose peak a spawned command's would show.
    std::printf("\nstop: from the stop flag set to the run's end, cold 300k tree:");
    for (const int n : {1, threads}) {
        drop_caches();
        std::printf("  %d thread%s %.1f ms", n, n == 1 ? "" : "s", stop_latency_ms(tree, n));
    }
    std::printf("\n");
    return 0;
}
