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
#include <map>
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
    bool ok = true;  // every run ended well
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
// `may_fail`: a command that fails is marked, not the end of the benchmark.
std::vector<Side> measure(const std::vector<Command>& commands, int runs, bool cold, bool warm_up = true,
                          bool may_fail = false) {
    const std::size_t n = commands.size();
    if (!cold && warm_up)
        for (const Command& c : commands) run_command(c, may_fail);
    std::vector<std::vector<double>> wall(n), cpu(n);
    std::vector<Side> sides(n);
    for (int round = 0; round < runs; ++round) {
        for (std::size_t k = 0; k < n; ++k) {
            std::size_t i = (k + static_cast<std::size_t>(round)) % n;
            if (round % 2) i = n - 1 - i;
            if (cold) drop_caches();
            const CommandSample s = run_command(commands[i], may_fail);
            sides[i].ok = sides[i].ok && s.ok;
            wall[i].push_back(s.seconds);
            cpu[i].push_back(s.cpu_seconds);
            sides[i].rss_kib = std::max(sides[i].rss_kib, s.max_rss_kib);
        }
    }
    for (std::size_t i = 0; i < n; ++i) sides[i].wall = median(wall[i]), sides[i].cpu = median(cpu[i]);
    return sides;
}

// A table's rows as name -> (files, bytes): the report's csv (name, KB,
// files, bytes; the totals left out) or the floor's lines (name, files,
// bytes). The benchmark trees' names hold no commas or quotes.
std::map<std::string, std::pair<std::string, std::string>> rows_of(const std::string& text, bool report_csv) {
    std::map<std::string, std::pair<std::string, std::string>> rows;
    std::size_t pos = 0;
    for (int line = 0; pos < text.size(); ++line) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        const std::string l = text.substr(pos, end - pos);
        pos = end + 1;
        if (report_csv && line < 2) continue;  // the titles, the totals
        const std::size_t last = l.rfind(','), files = last == l.npos || last == 0 ? l.npos : l.rfind(',', last - 1);
        if (files == l.npos) continue;
        const std::size_t name_end = report_csv ? (files == 0 ? l.npos : l.rfind(',', files - 1)) : files;
        if (name_end == l.npos) continue;
        rows[l.substr(0, name_end)] = {l.substr(files + 1, last - files - 1), l.substr(last + 1)};
    }
    return rows;
}

// The floor's rows against the report's (the default, and one thread) on
// the apparent size; a warning when they differ.
void check_rows(const std::string& floor, const std::string& report, const std::string& dir, const char* title) {
    const auto floor_rows = rows_of(command_output({floor, dir}), false);
    for (const char* threads : {"", "1"}) {
        Command c = {report, "--format", "csv", "--apparent-size", "-q"};
        if (*threads) c.insert(c.end(), {"--threads", threads});
        c.push_back(dir);
        const auto report_rows = rows_of(command_output(c), true);
        if (report_rows == floor_rows && !floor_rows.empty()) continue;
        std::size_t differ = 0;
        std::string first;
        for (const auto& [name, value] : floor_rows) {
            const auto it = report_rows.find(name);
            if (it != report_rows.end() && it->second == value) continue;
            if (differ++ == 0) {
                first = "'" + name + "': floor " + value.first + " files " + value.second + " bytes, report " +
                        (it == report_rows.end() ? std::string("no row")
                                                 : it->second.first + " files " + it->second.second + " bytes");
            }
        }
        std::printf("WARNING: %s: the floor's rows (%zu) differ from larchfield-report%s%s's (%zu) in %zu rows%s%s\n",
                    title, floor_rows.size(), *threads ? " --threads " : "", threads, report_rows.size(),
                    differ + (report_rows.size() > floor_rows.size() ? report_rows.size() - floor_rows.size() : 0),
                    first.empty() ? "" : "; first ", first.c_str());
    }
    std::fflush(stdout);
}

void floor_table_head() {
    std::printf("%-40s %17s %8s %8s %8s %8s %8s %6s %s\n", "case (wall, as a ratio to the floor)", "floor", "default",
                "--thr N", "du", "gdu", "ncdu", "cpu", "memory default / floor");
}

// One case: the floor at a few thread counts, larchfield-report's default
// and --threads at the cores, du, gdu and ncdu, alternated in one run. The
// best of the floor's medians is the luckiest of several, so its count is
// measured again beside larchfield-report in a second run (`confirm_runs`
// each), which the floor column and larchfield-report's ratios, CPU and
// memory come from; the peers are against the first run's best.
void floor_case(const char* title, const Command& prefix, const std::string& floor, const std::string& report,
                const std::string& dir, int runs, int confirm_runs, bool cold) {
    const int cores = prefix.empty() ? platform::usable_cores() : 2;  // under taskset: 2
    std::vector<int> floor_counts = {cores, 2 * cores, 64};
    if (cold) floor_counts.push_back(128);  // waiting on the device, more calls in flight pay
    std::sort(floor_counts.begin(), floor_counts.end());
    floor_counts.erase(std::unique(floor_counts.begin(), floor_counts.end()), floor_counts.end());
    std::vector<Command> commands;
    auto add = [&](Command c) {
        c.insert(c.begin(), prefix.begin(), prefix.end());
        commands.push_back(std::move(c));
    };
    for (const int n : floor_counts) add({floor, "--threads", std::to_string(n), dir});
    const std::size_t ours = commands.size();
    add({report, "--format", "csv", dir});
    add({report, "--format", "csv", "--threads", std::to_string(cores), dir});
    const char* peer_names[] = {"du", "gdu", "ncdu"};
    std::vector<int> peer_at(3, -1);
    for (int p = 0; p < 3; ++p) {
        if (!have(peer_names[p])) continue;
        peer_at[p] = static_cast<int>(commands.size());
        if (p == 0) add({"du", "-sbx", dir});
        if (p == 1) add({"gdu", "-n", "-p", "-x", "-a", dir});
        if (p == 2) add({"ncdu", "-0", "-x", "-o", "/dev/null", dir});
    }
    const std::vector<Side> sides = measure(commands, runs, cold, true, true);
    std::size_t best = 0;
    for (std::size_t i = 1; i < ours; ++i)
        if (sides[i].wall < sides[best].wall) best = i;
    const std::vector<Side> again =
        measure({commands[best], commands[ours], commands[ours + 1]}, confirm_runs, cold, true, true);
    const Side& f = again[0];
    char floor_text[64];
    std::snprintf(floor_text, sizeof floor_text, "%.3fs (%d thr)", f.wall, floor_counts[best]);
    auto ratio = [&](const Side* side, const Side& to) {
        static char text[8][16];
        static int next = 0;
        char* t = text[next++ % 8];
        if (!side) std::snprintf(t, 16, "-");
        else if (!side->ok) std::snprintf(t, 16, "failed");
        else std::snprintf(t, 16, "%.2f", side->wall / to.wall);
        return t;
    };
    auto peer = [&](int p) {
        return ratio(peer_at[p] < 0 ? nullptr : &sides[static_cast<std::size_t>(peer_at[p])], sides[best]);
    };
    std::printf("%-40s %17s %8s %8s %8s %8s %8s %6.2f %.1f / %.1f MiB\n", title, floor_text, ratio(&again[1], f),
                ratio(&again[2], f), peer(0), peer(1), peer(2), again[1].cpu / f.cpu, again[1].rss_kib / 1024.0,
                f.rss_kib / 1024.0);
    std::fflush(stdout);
}

void print_side(const std::string& name, const Side& s) {
    std::printf("  %-34s wall %.3f s  cpu %.3f s  peak memory %.1f MiB\n", name.c_str(), s.wall, s.cpu,
                s.rss_kib / 1024.0);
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
    const int confirm_cold_runs = quick ? 1 : 5;  // a cold run varies most
    // A warm run is short and the machine's other load moves a median of
    // five by a tenth from one run of the benchmark to the next.
    const int confirm_runs = 3 * runs;
    const std::string program_dir = std::filesystem::path(argv[0]).parent_path().string();
    const std::string tree = ensure_bench_tree();
    const std::string wide = ensure_wide_tree();
    const std::string deep = ensure_deep_tree();
    const bool can_drop = drop_caches();

    // The report runs with its default thread count; the cases below give
    // what each fixed --threads achieves against it.
    const int root_fd = platform::open_directory(tree);
    std::printf("default thread count on the benchmark tree: %d (usable cores %d)\n", default_thread_count(root_fd),
                platform::usable_cores());
    close(root_fd);
    std::printf("trees in %s (%d runs each, alternated%s)\n\n", tree.c_str(), runs, quick ? ", quick" : "");

    // Every case against the floor: bench/floor, which does only the job.
    const std::string floor = program_dir + "/floor";
    std::string shm_base;
    if (access("/dev/shm", W_OK) == 0) {
        shm_base = "/dev/shm/larchfield-bench";
        std::filesystem::create_directories(shm_base);
    }
    const int one_folder_files = quick ? 200000 : 1000000;
    struct Tree {
        std::string name, dir;
        bool cold;  // dropping the caches makes it cold
    };
    std::vector<Tree> trees = {{"300k tree", tree, true}};
    if (!shm_base.empty()) trees.push_back({"tmpfs, 300k tree", ensure_bench_tree(shm_base), false});
    trees.push_back({"100,000 subdirectories", wide, true});
    trees.push_back({(quick ? "200k" : "1M") + std::string(" files in one folder"),
                     ensure_one_folder_tree(one_folder_files), true});
    trees.push_back({"20,000-deep chain", deep, true});
    for (const Tree& t : trees) check_rows(floor, report, t.dir, t.name.c_str());
    const Command two_cores = {"taskset", "-c", "0,1"};
    std::printf(
        "the floor is the best of bench/floor at the cores, twice the cores and 64 threads (cold: and 128),\n"
        "measured again beside larchfield-report in a second run (%d runs, cold: %d), which its ratios come from;\n"
        "--thr N is larchfield-report --threads at the cores; cpu: the default's CPU time over the floor's\n"
        "(gdu stops at about 80 levels on the chain)\n\n",
        confirm_runs, confirm_cold_runs);
    floor_table_head();
    for (const Tree& t : trees) {
        floor_case((t.name + ", warm").c_str(), {}, floor, report, t.dir, runs, confirm_runs, false);
        if (!quick || &t == &trees.front())
            floor_case((t.name + ", warm, 2 cores").c_str(), two_cores, floor, report, t.dir, runs, confirm_runs,
                       false);
    }
    if (can_drop) {
        for (const Tree& t : trees) {
            if (!t.cold || (quick && t.dir != tree && t.dir != wide)) continue;
            floor_case((t.name + ", cold").c_str(), {}, floor, report, t.dir, cold_runs, confirm_cold_runs, true);
            if (!quick)
                floor_case((t.name + ", cold, 2 cores").c_str(), two_cores, floor, report, t.dir, cold_runs,
                           confirm_cold_runs, true);
        }
    } else {
        std::printf("cold cases: skipped, the page cache cannot be dropped here (needs root)\n");
    }
    {
        // The largest files need an entry event per file and the kept tree.
        const std::vector<Side> s =
            measure({{report, "--format", "csv", "--largest", "100", tree}, {report, "--format", "csv", tree}}, runs,
                    false);
        std::printf(
            "\nwarm cache, 300k tree: --largest 100 against a plain count: wall %.2fx, cpu %.2fx (target 1.10x)\n",
            s[0].wall / s[1].wall, s[0].cpu / s[1].cpu);
    }
    std::printf("\n");

    {
        // The export assembles the tree from per-directory pieces: its cost
        // beside the count it rides on, and reading it back beside ncdu's load.
        const char* tmp = std::getenv("TMPDIR");
        const std::string scan = std::string(tmp && *tmp ? tmp : "/tmp") + "/larch-bench-export.json";
        auto ratio = [](const char* title, const std::vector<Side>& s) {
            std::printf("\n%s: wall %.2fx, cpu %.2fx, peak memory %.1f against %.1f MiB\n", title,
                        s[0].wall / s[1].wall, s[0].cpu / s[1].cpu, s[0].rss_kib / 1024.0, s[1].rss_kib / 1024.0);
        };
        ratio("warm 300k tree: --export FILE against the plain count (target 1.5x)",
              measure({{report, "--export", scan, tree}, {report, "--format", "csv", tree}}, runs, false));
        if (have("ncdu")) {
            ratio("that export read back: --import FILE against ncdu -f FILE -o /dev/null (target 1.5x)",
                  measure({{report, "--import", scan, "--format", "csv"},
                           {"ncdu", "--ignore-config", "-0", "-f", scan, "-o", "/dev/null"}},
                          runs, false));
        }
        unlink(scan.c_str());
    }

    std::printf("\nthe default thread count against fixed counts\n\n");
    const bool gdu = have("gdu");
    thread_case("warm, 300k tree, all cores", {}, report, tree, runs, false, gdu);
    if (!quick) thread_case("warm, 300k tree, taskset -c 0,1", two_cores, report, tree, runs, false, gdu);
    if (can_drop) {
        thread_case("cold, 300k tree, all cores", {}, report, tree, cold_runs, true, gdu);
        if (!quick) thread_case("cold, 300k tree, taskset -c 0,1", two_cores, report, tree, cold_runs, true, gdu);
    }
    if (!shm_base.empty()) {
        if (!quick)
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
