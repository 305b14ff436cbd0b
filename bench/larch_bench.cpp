// make bench: larchfield-report side by side with du, gdu, find and ncdu on
// the benchmark trees, and its default thread count against the best of the
// fixed counts on each kind of storage, warm and cold, on all cores and on
// two. Runs are alternated in one process (the order of each pair changes
// every round), medians and ratios printed. Ratios count, not absolute times.
//   larch_bench LARCHFIELD-REPORT [RUNS] [--quick]
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "analysis/thread_count.h"
#include "platform/dir_search.h"
#include "analysis/usage_analysis.h"
#include "analysis/usage_run.h"
#include "bench/bench_tree.h"
#include "bench/run_command.h"
#include "platform/machine.h"

using namespace analysis;
using Command = std::vector<std::string>;

namespace {

struct Side {
    double wall = 0, cpu = 0;
    long rss_kib = 0;
};

// A host that shows nothing and sorts nothing: no key is checked.
class QuietHost : public RunHost {
public:
    explicit QuietHost(std::string root) : root_(std::move(root)) {}
    bool stop_flag() const override { return false; }
    void set_stop_flag(bool) override {}
    void pump() override {}
    void note_file(std::string_view, std::string_view, std::int64_t) override {}
    std::string root_directory() override { return root_; }
    SortChoice current_sort_choice() const override { return {false, false, false, true}; }

private:
    std::string root_;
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
    StoppingHost host(tree);
    ResultGrid grid;
    CountOptions options;
    options.threads = threads;
    UsageAnalysis analysis(grid, host, options);
    run_usage_report(analysis);
    if (host.stopped_at == std::chrono::steady_clock::time_point{}) return -1;  // ended first
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - host.stopped_at).count();
}

bool have(const char* program) {
    const std::string path = std::string("/usr/bin/") + program;
    return access(path.c_str(), X_OK) == 0;
}

Command with(Command cmd, const std::string& last) {
    cmd.push_back(last);
    return cmd;
}

// Runs each command `runs` times, round by round, each round in another
// order (rotated, and reversed every other round); `cold` drops the page
// cache before each run, else one run of each warms it first.
std::vector<Side> measure(const std::vector<Command>& commands, int runs, bool cold, bool warm_up = true) {
    const std::size_t n = commands.size();
    if (!cold && warm_up)
        for (const Command& c : commands) run_command(c);
    std::vector<std::vector<double>> wall(n), cpu(n);
    std::vector<Side> sides(n);
    for (int round = 0; round < runs; ++round) {
        for (std::size_t k = 0; k < n; ++k) {
            std::size_t i = (k + static_cast<std::size_t>(round)) % n;
            if (round % 2) i = n - 1 - i;
            if (cold) drop_caches();
            const CommandSample s = run_command(commands[i]);
            wall[i].push_back(s.seconds);
            cpu[i].push_back(s.cpu_seconds);
            sides[i].rss_kib = std::max(sides[i].rss_kib, s.max_rss_kib);
        }
    }
    for (std::size_t i = 0; i < n; ++i) sides[i].wall = median(wall[i]), sides[i].cpu = median(cpu[i]);
    return sides;
}

void print_side(const std::string& name, const Side& s) {
    std::printf("  %-34s wall %.3f s  cpu %.3f s  peak memory %.1f MiB\n", name.c_str(), s.wall, s.cpu,
                s.rss_kib / 1024.0);
}

void print(const char* title, const char* a_name, const char* b_name, const std::vector<Side>& r) {
    std::printf("%s\n", title);
    print_side(a_name, r[0]);
    print_side(b_name, r[1]);
    std::printf("  ratio wall %.2fx   ratio cpu %.2fx\n", r[0].wall / r[1].wall, r[0].cpu / r[1].cpu);
    std::fflush(stdout);
}

// The default against each fixed thread count (and gdu when given): which
// count is best, and how far the default is from it.
// `remote`: nothing is cached to warm, and with `quick` the counts of 1 and
// 2, which take seconds there, are left out.
void thread_case(const char* title, const Command& prefix, const std::string& report, const std::string& dir, int runs,
                 bool cold, bool with_gdu, bool remote = false, bool quick = false) {
    const int cores = prefix.empty() ? platform::usable_cores() : 2;  // under taskset: 2
    std::vector<int> counts = {1, 2, cores, 32, 64, 128, 256};
    if (remote && quick) counts.erase(counts.begin(), counts.begin() + 2);
    std::sort(counts.begin(), counts.end());
    counts.erase(std::unique(counts.begin(), counts.end()), counts.end());
    std::vector<Command> commands;
    std::vector<std::string> names;
    commands.push_back(with(with(prefix, report), "--format"));
    commands.back().insert(commands.back().end(), {"csv", dir});
    names.push_back("default");
    for (const int n : counts) {
        Command c = with(prefix, report);
        c.insert(c.end(), {"--format", "csv", "--threads", std::to_string(n), dir});
        commands.push_back(c);
        names.push_back("--threads " + std::to_string(n));
    }
    if (with_gdu) {
        Command g = prefix;
        g.insert(g.end(), {"gdu", "-n", "-p", "-x", "-a", dir});
        commands.push_back(g);
        names.push_back("gdu");
    }
    const std::vector<Side> sides = measure(commands, runs, cold, !remote);
    std::printf("%s\n", title);
    std::size_t best = 1;
    for (std::size_t i = 1; i <= counts.size(); ++i) {
        print_side(names[i], sides[i]);
        if (sides[i].wall < sides[best].wall) best = i;
    }
    print_side(names[0], sides[0]);
    if (with_gdu) print_side(names.back(), sides.back());
    std::printf("  default / best (%s): wall %.2fx", names[best].c_str(), sides[0].wall / sides[best].wall);
    if (with_gdu) {
        std::printf("   default / gdu: wall %.2fx  cpu %.2fx", sides[0].wall / sides.back().wall,
                    sides[0].cpu / sides.back().cpu);
    }
    std::printf("\n");
    std::printf("\n");
    std::fflush(stdout);
}

// 5,000 empty files in 500 folders under 10 rows: the tree served by slow_fs.
std::string ensure_network_source() {
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / "larchfield-bench-net-v1";
    if (fs::exists(root / ".complete")) return (root / "tree").string();
    fs::remove_all(root);
    for (int r = 0; r < 10; ++r)
        for (int d = 0; d < 50; ++d) {
            const fs::path dir = root / "tree" / ("row" + std::to_string(r)) / ("dir" + std::to_string(d));
            fs::create_directories(dir);
            for (int f = 0; f < 10; ++f) std::fclose(std::fopen((dir / ("f" + std::to_string(f))).c_str(), "w"));
        }
    std::fclose(std::fopen((root / ".complete").c_str(), "w"));
    return (root / "tree").string();
}

// Mounts slow_fs (next to this program) over the network tree; the child's
// pid, or -1 when it cannot be had.
pid_t mount_slow_fs(const std::string& program_dir, const std::string& source, const std::string& mount) {
    const std::string slow_fs = program_dir + "/slow_fs";
    if (access(slow_fs.c_str(), X_OK) != 0 || access("/dev/fuse", R_OK | W_OK) != 0) return -1;
    std::filesystem::create_directories(mount);
    const pid_t pid = fork();
    if (pid == 0) {
        execl(slow_fs.c_str(), slow_fs.c_str(), source.c_str(), mount.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    for (int i = 0; i < 200; ++i) {  // until the mount is there
        struct statfs fs {};
        if (statfs(mount.c_str(), &fs) == 0 && platform::remote_file_system(static_cast<std::int64_t>(fs.f_type)))
            return pid;
        if (waitpid(pid, nullptr, WNOHANG) == pid) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return -1;
}

void unmount_slow_fs(pid_t pid, const std::string& mount) {
    run_command({"fusermount3", "-u", mount});
    waitpid(pid, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
    start_command_runner();  // while this process is small
    bool quick = false;
    std::vector<std::string> plain;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) quick = true;
        else plain.push_back(argv[i]);
    }
    if (plain.empty()) {
        std::fprintf(stderr, "usage: larch_bench LARCHFIELD-REPORT [RUNS] [--quick]\n");
        return 2;
    }
    const std::string report = plain[0];
    const int runs = plain.size() > 1 ? std::atoi(plain[1].c_str()) : (quick ? 3 : 5);
    const int cold_runs = quick ? 1 : 3;
    const std::string program_dir = std::filesystem::path(argv[0]).parent_path().string();
    const std::string tree = ensure_bench_tree();
    const std::string wide = ensure_wide_tree();
    const std::string deep = ensure_deep_tree();
    const bool can_drop = drop_caches();

    // The report runs with its default thread count; the cases below give
    // what each fixed --threads achieves against it.
    const Command ours = {report, "--format", "csv"};
    const int root_fd = platform::open_directory(tree);
    std::printf("default thread count on the benchmark tree: %d (usable cores %d)\n", default_thread_count(root_fd),
                platform::usable_cores());
    close(root_fd);
    std::printf("trees in %s (%d runs each, alternated%s)\n\n", tree.c_str(), runs, quick ? ", quick" : "");

    if (have("gdu")) {
        const Command gdu = {"gdu", "-n", "-p", "-x", "-a", tree};
        print("warm cache, 300k tree: larchfield-report vs gdu -n -p -x -a", "larchfield-report", "gdu",
              measure({with(ours, tree), gdu}, runs, false));
        if (can_drop) {
            print("\ncold cache (caches dropped before each run), 300k tree: vs gdu", "larchfield-report", "gdu",
                  measure({with(ours, tree), gdu}, std::max(cold_runs, 3), true));
        } else {
            std::printf("\ncold cache: skipped, the page cache cannot be dropped here (needs root)\n");
        }
    } else {
        std::printf("gdu not installed: the gdu comparisons are skipped\n");
    }
    print("\nwarm cache, 300k tree: larchfield-report --threads 1 vs du -sbx", "larchfield-report --threads 1",
          "du -sbx", measure({{report, "--format", "csv", "--threads", "1", tree}, {"du", "-sbx", tree}}, runs, false));
    print("\nwide tree (100,000 subdirectories): larchfield-report vs du -sbx", "larchfield-report", "du -sbx",
          measure({with(ours, wide), {"du", "-sbx", wide}}, runs, false));
    print("\ndeep tree (a chain of 20,000): larchfield-report vs find -printf ''", "larchfield-report", "find",
          measure({with(ours, deep), {"find", deep, "-printf", ""}}, runs, false));
    print("\ndeep tree, --threads 1 vs du -sbx", "larchfield-report --threads 1", "du -sbx",
          measure({{report, "--format", "csv", "--threads", "1", deep}, {"du", "-sbx", deep}}, runs, false));
    if (have("ncdu")) {
        print("\nfor the record, warm 300k tree: larchfield-report vs ncdu -0 -x -o /dev/null", "larchfield-report",
              "ncdu", measure({with(ours, tree), {"ncdu", "-0", "-x", "-o", "/dev/null", tree}}, runs, false));
    }

    {
        // The export assembles the tree from per-directory pieces: its cost
        // beside the count it rides on, and reading it back beside ncdu's load.
        const char* tmp = std::getenv("TMPDIR");
        const std::string scan = std::string(tmp && *tmp ? tmp : "/tmp") + "/larch-bench-export.json";
        print("\nwarm 300k tree: larchfield-report --export FILE vs the plain count", "larchfield-report --export",
              "larchfield-report", measure({{report, "--export", scan, tree}, with(ours, tree)}, runs, false));
        if (have("ncdu")) {
            print("\nthat export read back: larchfield-report --import FILE vs ncdu -f FILE -o /dev/null",
                  "larchfield-report --import", "ncdu -f",
                  measure({{report, "--import", scan, "--format", "csv"},
                           {"ncdu", "--ignore-config", "-0", "-f", scan, "-o", "/dev/null"}},
                          runs, false));
        }
        unlink(scan.c_str());
    }

    std::printf("\nthe default thread count against fixed counts\n\n");
    const bool gdu = have("gdu");
    const Command two_cores = {"taskset", "-c", "0,1"};
    thread_case("warm, 300k tree, all cores", {}, report, tree, runs, false, gdu);
    if (!quick) thread_case("warm, 300k tree, taskset -c 0,1", two_cores, report, tree, runs, false, gdu);
    if (can_drop) {
        thread_case("cold, 300k tree, all cores", {}, report, tree, cold_runs, true, gdu);
        if (!quick) thread_case("cold, 300k tree, taskset -c 0,1", two_cores, report, tree, cold_runs, true, gdu);
    }
    if (!quick && access("/dev/shm", W_OK) == 0) {
        const std::string shm_base = "/dev/shm/larchfield-bench";
        std::filesystem::create_directories(shm_base);
        thread_case("tmpfs, 300k tree, all cores", {}, report, ensure_bench_tree(shm_base), runs, false, gdu);
        run_command({"rm", "-rf", "--", shm_base});
    }
    const std::string mount = std::filesystem::temp_directory_path() / "larchfield-bench-net-mount";
    const pid_t fs = mount_slow_fs(program_dir, ensure_network_source(), mount);
    if (fs > 0) {
        const int net_runs = quick ? 1 : 3;
        thread_case("network file system (FUSE, 1 ms a call), 5k files, all cores", {}, report, mount, net_runs, false,
                    gdu, true, quick);
        thread_case("network file system (FUSE, 1 ms a call), 5k files, taskset -c 0,1", two_cores, report, mount,
                    net_runs, false, gdu, true, quick);
        unmount_slow_fs(fs, mount);
    } else {
        std::printf("network file system: skipped (slow_fs not built, or no /dev/fuse)\n\n");
    }

    // Last: this grows this process (the runner started before it did).
    const int threads = default_thread_count(-1);
    std::printf("stop: from the stop flag set to the run's end, cold 300k tree:");
    for (const int n : {1, threads}) {
        drop_caches();
        std::printf("  %d thread%s %.1f ms", n, n == 1 ? "" : "s", stop_latency_ms(tree, n));
    }
    std::printf("\n");
    return 0;
}
